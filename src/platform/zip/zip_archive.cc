#include "platform/zip/zip_archive.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tallevo {
namespace {

constexpr size_t kPiece = 64 * 1024;

// Serves libzip's reads from a ReadableFile, so that the archive is read in
// place through the Env rather than opened by path behind its back.
struct FileSource {
  std::unique_ptr<ReadableFile> file;
  uint64_t offset = 0;
  std::string buffer;
  zip_error_t error;
};

zip_int64_t file_source_callback(void* userdata, void* data, zip_uint64_t len,
                                 zip_source_cmd_t cmd) {
  auto* source = static_cast<FileSource*>(userdata);
  const uint64_t size = source->file->size();
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      source->offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      uint64_t n = std::min<uint64_t>(len, size - std::min(size, source->offset));
      if (!source->file->read_at(source->offset, static_cast<size_t>(n), source->buffer)) {
        zip_error_set(&source->error, ZIP_ER_READ, EIO);
        return -1;
      }
      std::memcpy(data, source->buffer.data(), source->buffer.size());
      source->offset += source->buffer.size();
      return static_cast<zip_int64_t>(source->buffer.size());
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&source->error, data, len);
    case ZIP_SOURCE_SEEK: {
      zip_int64_t offset =
          zip_source_seek_compute_offset(source->offset, size, data, len, &source->error);
      if (offset < 0) return -1;
      source->offset = static_cast<uint64_t>(offset);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(source->offset);
    case ZIP_SOURCE_ACCEPT_EMPTY:
      return 0;  // an empty file is no archive (libzip's default takes it for one)
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
                                            ZIP_SOURCE_ACCEPT_EMPTY, -1);
    default:
      zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

struct ZipArchive::State {
  FileSource source;
  zip_t* archive = nullptr;
  ~State() {
    if (archive) zip_discard(archive);
    zip_error_fini(&source.error);
  }
};

ZipArchive::ZipArchive(std::unique_ptr<State> state) : state_(std::move(state)) {
  zip_int64_t count = zip_get_num_entries(state_->archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(state_->archive, static_cast<zip_uint64_t>(i), 0);
    names_.push_back(name ? name : "");
  }
}

ZipArchive::~ZipArchive() = default;

std::unique_ptr<ZipArchive> ZipArchive::open(std::unique_ptr<ReadableFile> file) {
  if (!file) return nullptr;
  auto state = std::make_unique<State>();
  state->source.file = std::move(file);
  zip_error_init(&state->source.error);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_function_create(file_source_callback, &state->source, &error);
  if (src) {
    state->archive = zip_open_from_source(src, ZIP_RDONLY, &error);
    if (!state->archive) zip_source_free(src);
  }
  zip_error_fini(&error);
  if (!state->archive) return nullptr;
  return std::unique_ptr<ZipArchive>(new ZipArchive(std::move(state)));
}

bool ZipArchive::read_entry(size_t index, const std::function<bool(std::string_view)>& sink) {
  if (index >= names_.size()) return false;
  zip_file_t* file = zip_fopen_index(state_->archive, index, 0);
  if (!file) return false;
  std::string piece(kPiece, '\0');
  bool ok = true;
  for (;;) {
    zip_int64_t n = zip_fread(file, piece.data(), piece.size());
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!sink(std::string_view(piece.data(), static_cast<size_t>(n)))) {
      ok = false;
      break;
    }
  }
  return zip_fclose(file) == 0 && ok;
}

std::optional<std::string> ZipArchive::read_entry(size_t index) {
  std::string data;
  if (!read_entry(index, [&](std::string_view piece) {
        data.append(piece);
        return true;
      }))
    return std::nullopt;
  return data;
}

bool ZipArchive::extract_entry(size_t index, Env& env, const std::string& path) {
  std::unique_ptr<WritableFile> out = env.open_writable(path);
  if (!out) return false;
  bool ok = read_entry(index, [&](std::string_view piece) { return out->append(piece); });
  ok = out->close() && ok;
  if (!ok) env.remove_file(path);
  return ok;
}

std::optional<std::string> make_zip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_error_fini(&error);
  if (!buffer) return std::nullopt;
  zip_source_keep(buffer);
  std::optional<std::string> bytes;
  if (zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, nullptr)) {
    bool ok = true;
    for (const ZipEntry& e : entries) {
      if (!e.name.empty() && e.name.back() == '/') {
        ok = ok && zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8) >= 0;
        continue;
      }
      zip_source_t* data = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
      if (!data || zip_file_add(archive, e.name.c_str(), data, ZIP_FL_ENC_UTF_8) < 0) {
        if (data) zip_source_free(data);
        ok = false;
      }
    }
    if (!ok) {
      zip_discard(archive);
    } else if (zip_close(archive) == 0) {
      zip_stat_t st;
      if (zip_source_stat(buffer, &st) == 0 && zip_source_open(buffer) == 0) {
        std::string out(static_cast<size_t>(st.size), '\0');
        if (zip_source_read(buffer, out.data(), out.size()) == static_cast<zip_int64_t>(out.size()))
          bytes = std::move(out);
        zip_source_close(buffer);
      }
    } else {
      zip_discard(archive);
    }
  }
  zip_source_free(buffer);
  return bytes;
}

}  // namespace tallevo
