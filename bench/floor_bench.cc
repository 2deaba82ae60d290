// The floor of the whole run: the work that no converter of the pair of
// exports can avoid, on one thread.
//
//   floor_bench SAGA.xml EXPORT.xlsx OUTPUT.xlsx [RUNS]   (RUNS: 3 by default)
//
// saga     reads the SAGA XML in blocks of 1 MiB and finds every '<' with memchr;
// xlsx     inflates the sheet and shared-string parts of the XLSX export and
//          scans them the same way;
// deflate  compresses every part of OUTPUT.xlsx, a workbook the converter wrote,
//          at zlib level 1 into raw deflate streams, as a ZIP entry holds them;
//          the parts are inflated into memory once beforehand, untimed.
// Each piece runs RUNS times; prints the median of each and the sum of the
// medians, one line each: the piece's name, seconds, "s", what it worked on;
// then a line of the tags found.
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Counts '<' with memchr, as a scanner must at least look at every byte.
size_t scan(const char* data, size_t size) {
  size_t tags = 0;
  for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '<', data + size - p)));
       ++p)
    ++tags;
  return tags;
}

bool scan_file(const std::string& path, size_t& tags, size_t& bytes) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) return false;
  std::vector<char> buffer(1 << 20);
  for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), f.get())) > 0;) {
    tags += scan(buffer.data(), n);
    bytes += n;
  }
  return true;
}

using Archive = std::unique_ptr<zip_t, void (*)(zip_t*)>;

Archive open_archive(const std::string& path) {
  int error = 0;
  return Archive(zip_open(path.c_str(), ZIP_RDONLY, &error), zip_discard);
}

// Hands the inflated entry to `take` in blocks of 1 MiB; false when the entry
// is missing or does not inflate.
bool read_entry(zip_t* archive, zip_uint64_t index,
                const std::function<void(const char*, size_t)>& take) {
  zip_file_t* entry = zip_fopen_index(archive, index, 0);
  if (!entry) return false;
  std::vector<char> buffer(1 << 20);
  zip_int64_t n;
  while ((n = zip_fread(entry, buffer.data(), buffer.size())) > 0)
    take(buffer.data(), static_cast<size_t>(n));
  zip_fclose(entry);
  return n == 0;
}

bool scan_parts(const std::string& xlsx, size_t& tags, size_t& bytes) {
  Archive archive = open_archive(xlsx);
  if (!archive) return false;
  for (const char* name : {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml"}) {
    const zip_int64_t index = zip_name_locate(archive.get(), name, 0);
    if (index < 0 || !read_entry(archive.get(), static_cast<zip_uint64_t>(index),
                                 [&](const char* data, size_t size) {
                                   tags += scan(data, size);
                                   bytes += size;
                                 }))
      return false;
  }
  return true;
}

bool inflate_parts(const std::string& xlsx, std::vector<std::string>& parts) {
  Archive archive = open_archive(xlsx);
  if (!archive) return false;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    std::string& part = parts.emplace_back();
    if (!read_entry(archive.get(), static_cast<zip_uint64_t>(i),
                    [&](const char* data, size_t size) { part.append(data, size); }))
      return false;
  }
  return true;
}

// Deflates each part as one raw stream at level 1; returns the compressed
// size, or -1 when zlib fails.
long long deflate_parts(const std::vector<std::string>& parts) {
  std::vector<unsigned char> out(1 << 20);
  long long total = 0;
  for (const std::string& part : parts) {
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return -1;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
    z.avail_in = static_cast<uInt>(part.size());
    int status;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      status = deflate(&z, Z_FINISH);
      total += static_cast<long long>(out.size() - z.avail_out);
    } while (status == Z_OK);
    deflateEnd(&z);
    if (status != Z_STREAM_END) return -1;
  }
  return total;
}

// Runs `piece` `runs` times; the median of its wall times in seconds, or a
// negative value when a run fails.
double median_seconds(int runs, const std::function<bool()>& piece) {
  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point start = Clock::now();
    if (!piece()) return -1;
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

double mb(double bytes) { return bytes / (1 << 20); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: floor_bench SAGA.xml EXPORT.xlsx OUTPUT.xlsx [RUNS]\n");
    return 2;
  }
  const std::string saga = argv[1], xlsx = argv[2], output = argv[3];
  const int runs = argc == 5 ? std::max(1, std::atoi(argv[4])) : 3;

  size_t saga_tags = 0, saga_bytes = 0;
  const double saga_s = median_seconds(runs, [&] {
    saga_tags = saga_bytes = 0;
    return scan_file(saga, saga_tags, saga_bytes);
  });
  size_t xlsx_tags = 0, xlsx_bytes = 0;
  const double xlsx_s = median_seconds(runs, [&] {
    xlsx_tags = xlsx_bytes = 0;
    return scan_parts(xlsx, xlsx_tags, xlsx_bytes);
  });
  if (saga_s < 0 || xlsx_s < 0) {
    std::fprintf(stderr, "floor_bench: cannot read %s or %s\n", saga.c_str(), xlsx.c_str());
    return 1;
  }
  std::vector<std::string> parts;
  if (!inflate_parts(output, parts)) {
    std::fprintf(stderr, "floor_bench: cannot read the parts of %s\n", output.c_str());
    return 1;
  }
  size_t part_bytes = 0;
  for (const std::string& part : parts) part_bytes += part.size();
  long long deflated = 0;
  const double deflate_s =
      median_seconds(runs, [&] { return (deflated = deflate_parts(parts)) >= 0; });
  if (deflate_s < 0) {
    std::fprintf(stderr, "floor_bench: zlib failed\n");
    return 1;
  }

  std::printf("saga     %7.3f s  read + memchr scan of the SAGA XML (%.1f MB)\n", saga_s,
              mb(saga_bytes));
  std::printf("xlsx     %7.3f s  inflate + scan of the sheet and shared strings (%.1f MB)\n",
              xlsx_s, mb(xlsx_bytes));
  std::printf("deflate  %7.3f s  zlib level 1 of the output's %zu parts (%.1f MB to %.1f MB)\n",
              deflate_s, parts.size(), mb(part_bytes), mb(deflated));
  std::printf("sum      %7.3f s  median of %d runs each\n", saga_s + xlsx_s + deflate_s, runs);
  // The counts keep the scans from being optimised away.
  std::printf("tags     %zu in the SAGA XML, %zu in the XLSX parts\n", saga_tags, xlsx_tags);
  return 0;
}
