// The XLSX importer against its floor and two Python readers, on one
// generated workbook in one run; the sparse loader on a wide sheet whose
// columns change type late, against the dense one; and the xlsximport tool
// writing CSV, against its floor.
//
//   xlsximport_bench [ROWS] [RUNS]            (100,000 rows and 3 runs by default)
//   xlsximport_bench wide [COLUMNS] [ROWS] [RUNS]   (254 x 8,000, 3 runs)
//   xlsximport_bench csv [ROWS] [RUNS] [THREADS...] (89,000 rows, 3 runs;
//                                             the tool's default thread count)
//
// Writes a workbook of ROWS invoice rows by 14 columns (shared strings,
// numbers, dates; XlsxWriter, through xlsximport_bench.py) into a temporary
// folder, then runs each reader RUNS times, each run a process of its own so
// that its peak resident memory is its own:
//   floor     inflating the sheet and shared-string parts, every tag found with memchr;
//   dense     import_xlsx, header row 1, cells by position, in memory;
//   sparse    the same with cells placed by reference;
//   openpyxl  openpyxl in read-only mode, every row's values;
//   pandas    pandas.read_excel.
// Prints the best time of the reading alone, its ratio to the floor, and the
// largest peak memory; for the importer also the size of the loaded table.
//
// wide: a sheet of COLUMNS numeric columns over ROWS rows (header row 1),
// in which column c meets a text in row ROWS - COLUMNS + c, so that every
// column changes type once, late; dense and sparse import it, the ratio is
// sparse to dense.
//
// csv: the invoice workbook above, of ROWS rows; the floor against the
// whole `xlsximport FILE --start 2 --header 1 --sparse --output OUT`
// process, timed from its start to its exit, once with each THREADS.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "platform/os/env.h"
#include "platform/platform.h"
#include "platform/zip/zip_archive.h"
#include "xlsximport/xlsximport.h"

extern char** environ;

namespace {

using namespace tallevo;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// --floor: the work that no reader of the parts can avoid.
int floor_child(const std::string& path) {
  auto env = new_posix_env();
  auto start = Clock::now();
  auto zip = ZipArchive::open(env->open_readable(path));
  if (!zip) return 1;
  long long tags = 0;
  for (size_t i = 0; i < zip->entry_names().size(); ++i) {
    const std::string& name = zip->entry_names()[i];
    if (name != "xl/worksheets/sheet1.xml" && name != "xl/sharedStrings.xml") continue;
    zip->read_entry(i, [&](std::string_view piece) {
      const char* p = piece.data();
      const char* end = p + piece.size();
      while ((p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p))))) {
        ++tags;
        ++p;
      }
      return true;
    });
  }
  std::printf("ms=%.1f rows=%lld\n", ms_since(start), tags);
  return 0;
}

// --import: the whole import into an in-memory table, as the converter runs it.
int import_child(const std::string& path, bool sparse) {
  auto env = new_posix_env();
  auto dialogs = new_batch_dialogs(std::cout, std::cerr, {});
  Settings settings;
  const ImportRequest request = request_from_arguments({path, 2.0, {}, true, sparse, 1.0, "bench"});
  std::vector<Status> notices;
  auto start = Clock::now();
  Result<ImportedTable> imported = import_xlsx(*env, settings, request, notices);
  double ms = ms_since(start);
  if (!imported.ok()) {
    show(*dialogs, import_message(imported.status()));
    return 1;
  }
  if (!imported->table) return 1;
  const Table* table = &*imported->table;
  // What the loaded table itself occupies: its cells and the texts too long
  // to live inside them.
  size_t bytes = table->row_count() * table->column_count() * sizeof(Value);
  for (size_t r = 0; r < table->row_count(); ++r)
    for (size_t c = 0; c < table->column_count(); ++c)
      if (const Value v = table->at(r, c); const auto* s = std::get_if<std::string>(&v))
        if (s->capacity() > 15) bytes += s->capacity() + 1;
  std::printf("ms=%.1f rows=%zu table_kb=%zu\n", ms, table->row_count(), bytes / 1024);
  return 0;
}

// A workbook of `columns` numeric columns over `rows` data rows; column c
// (from 0) holds a shared string in data row rows - columns + c.
std::string wide_workbook(int columns, int rows) {
  auto letters = [](int c) {
    std::string name;
    for (int n = c + 1; n > 0; n = (n - 1) / 26)
      name.insert(name.begin(), char('A' + (n - 1) % 26));
    return name;
  };
  std::string strings = "<sst>";
  for (int c = 0; c < columns; ++c) strings += "<si><t>H" + std::to_string(c) + "</t></si>";
  strings += "<si><t>text</t></si></sst>";
  std::string sheet = "<worksheet><dimension ref=\"A1:" + letters(columns - 1) +
                      std::to_string(rows + 1) + "\"/><sheetData><row r=\"1\">";
  for (int c = 0; c < columns; ++c)
    sheet += "<c r=\"" + letters(c) + "1\" t=\"s\"><v>" + std::to_string(c) + "</v></c>";
  sheet += "</row>";
  for (int r = 0; r < rows; ++r) {
    const std::string n = std::to_string(r + 2);
    sheet += "<row r=\"" + n + "\">";
    for (int c = 0; c < columns; ++c) {
      const std::string ref = letters(c) + n;
      if (r == rows - columns + c)
        sheet += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(columns) + "</v></c>";
      else
        sheet += "<c r=\"" + ref + "\"><v>" + std::to_string((r * 31 + c) % 1000) + ".5</v></c>";
    }
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  return make_zip({{"xl/workbook.xml", "<workbook><sheets><sheet name=\"W\"/></sheets></workbook>"},
                   {"xl/styles.xml",
                    "<styleSheet><cellXfs count=\"1\"><xf numFmtId=\"0\"/></cellXfs></styleSheet>"},
                   {"xl/sharedStrings.xml", strings},
                   {"xl/worksheets/sheet1.xml", sheet}})
      .value_or("");
}

struct Run {
  double ms = 0;
  long long rows = 0;
  long table_kb = 0;
  long peak_kb = 0;
};

// Runs `args` as a child process; its figures from its output, its peak
// memory from the system.
bool run(const std::vector<std::string>& args, Run& out) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return false;
  }
  std::string output;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    output.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  size_t line = output.rfind("ms=");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || line == std::string::npos) return false;
  out = Run();
  std::sscanf(output.c_str() + line, "ms=%lf rows=%lld table_kb=%ld", &out.ms, &out.rows,
              &out.table_kb);
  out.peak_kb = usage.ru_maxrss;
  return true;
}

// --tool: the xlsximport process writing CSV, from its start to its exit.
int tool_child(const std::string& path, const std::string& out, const std::string& threads) {
  std::vector<std::string> args = {XLSXIMPORT_TOOL, path,       "--start", "2", "--header", "1",
                                   "--sparse",      "--output", out};
  if (!threads.empty()) args.insert(args.end(), {"--threads", threads});
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 1;
  int status = 0;
  waitpid(pid, &status, 0);
  double ms = ms_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  std::printf("ms=%.1f rows=%ju\n", ms, static_cast<uintmax_t>(std::filesystem::file_size(out)));
  return 0;
}

struct Reader {
  std::string name;
  std::vector<std::string> args;
};

// Runs each reader `runs` times and prints its best time against the first
// reader's.
void compare(const std::vector<Reader>& readers, int runs, const char* count) {
  double first_ms = 0;
  std::printf("%-12s %10s %8s %10s %10s %11s\n", "reader", "best ms", "x first", "peak MB",
              "table MB", count);
  for (const Reader& reader : readers) {
    Run best, r;
    bool ok = false;
    for (int i = 0; i < runs; ++i) {
      if (!run(reader.args, r)) continue;
      if (!ok || r.ms < best.ms) best.ms = r.ms;
      best.rows = r.rows;
      best.table_kb = r.table_kb;
      best.peak_kb = std::max(best.peak_kb, r.peak_kb);
      ok = true;
    }
    if (!ok) {
      std::printf("%-12s failed\n", reader.name.c_str());
      continue;
    }
    if (first_ms == 0) first_ms = best.ms;
    std::printf("%-12s %10.1f %8.2f %10.1f %10.1f %11lld\n", reader.name.c_str(), best.ms,
                best.ms / first_ms, best.peak_kb / 1024.0, best.table_kb / 1024.0, best.rows);
  }
}

std::string temp_folder() {
  std::string folder =
      (std::filesystem::temp_directory_path() / "xlsximport_bench_XXXXXX").string();
  if (!mkdtemp(folder.data())) return "";
  return folder;
}

// The invoice workbook of `rows` rows, written by XlsxWriter.
bool generate_invoices(const std::string& book, int rows) {
  Run generated;
  run({"/usr/bin/python3", XLSXIMPORT_BENCH_SCRIPT, "generate", book, std::to_string(rows)},
      generated);
  if (!std::filesystem::exists(book)) {
    std::cerr << "could not generate the workbook (XlsxWriter)\n";
    return false;
  }
  std::printf("workbook: %d rows x 14 columns, %ju KB\n", rows,
              static_cast<uintmax_t>(std::filesystem::file_size(book) / 1024));
  return true;
}

int wide_main(const std::string& self, int columns, int rows, int runs) {
  const std::string folder = temp_folder();
  if (folder.empty()) return 1;
  const std::string book = folder + "/Wide.xlsx";
  {
    auto env = new_posix_env();
    if (!env->write_file(book, wide_workbook(columns, rows))) return 1;
  }
  std::printf("workbook: %d rows x %d columns, each changing type once, %ju KB\n", rows, columns,
              static_cast<uintmax_t>(std::filesystem::file_size(book) / 1024));
  compare({{"dense", {self, "--import", book, "dense"}},
           {"sparse", {self, "--import", book, "sparse"}}},
          runs, "rows");
  std::filesystem::remove_all(folder);
  return 0;
}

int csv_main(const std::string& self, int rows, int runs, const std::vector<std::string>& threads) {
  const std::string folder = temp_folder();
  if (folder.empty()) return 1;
  const std::string book = folder + "/Facturi.xlsx";
  if (!generate_invoices(book, rows)) return 1;
  std::vector<Reader> readers = {{"floor", {self, "--floor", book}}};
  for (const std::string& n : threads)
    readers.push_back(
        {n.empty() ? "csv" : "csv, " + n + " thr", {self, "--tool", book, folder + "/out.csv", n}});
  compare(readers, runs, "bytes/tags");
  std::filesystem::remove_all(folder);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--floor") return floor_child(argv[2]);
  if (argc >= 4 && std::string(argv[1]) == "--import")
    return import_child(argv[2], std::string(argv[3]) == "sparse");
  if (argc >= 5 && std::string(argv[1]) == "--tool") return tool_child(argv[2], argv[3], argv[4]);
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  auto arg = [&](int i, int def) { return argc > i ? std::atoi(argv[i]) : def; };
  if (argc > 1 && std::string(argv[1]) == "wide")
    return wide_main(self, arg(2, 254), arg(3, 8000), arg(4, 3));
  if (argc > 1 && std::string(argv[1]) == "csv") {
    std::vector<std::string> threads(argv + std::min(argc, 4), argv + argc);
    if (threads.empty()) threads.push_back("");
    return csv_main(self, arg(2, 89000), arg(3, 3), threads);
  }

  const int rows = arg(1, 100000);
  const int runs = arg(2, 3);
  const std::string script = XLSXIMPORT_BENCH_SCRIPT;
  const std::string folder = temp_folder();
  if (folder.empty()) return 1;
  const std::string book = folder + "/Facturi.xlsx";
  if (!generate_invoices(book, rows)) return 1;
  compare({{"floor", {self, "--floor", book}},
           {"dense", {self, "--import", book, "dense"}},
           {"sparse", {self, "--import", book, "sparse"}},
           {"openpyxl", {"/usr/bin/python3", script, "openpyxl", book}},
           {"pandas", {"/usr/bin/python3", script, "pandas", book}}},
          runs, "count");
  std::filesystem::remove_all(folder);
  return 0;
}
