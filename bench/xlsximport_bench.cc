// The XLSX importer against its floor and two Python readers, on one
// generated workbook in one run.
//
//   xlsximport_bench [ROWS] [RUNS]   (100,000 rows and 3 runs by default)
//
// Writes a workbook of ROWS invoice rows by 14 columns (shared strings,
// numbers, dates; XlsxWriter, through xlsximport_bench.py) into a temporary
// folder, then runs each reader RUNS times, each run a process of its own so
// that its peak resident memory is its own:
//   floor     inflating the sheet and shared-string parts, every tag found with memchr;
//   dense     importfromxlsx, header row 1, cells by position, in memory;
//   sparse    the same with cells placed by reference;
//   openpyxl  openpyxl in read-only mode, every row's values;
//   pandas    pandas.read_excel.
// Prints the best time of the reading alone, its ratio to the floor, and the
// largest peak memory; for the importer also the size of the loaded table.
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

#include "platform/core/dialogs.h"
#include "platform/core/env.h"
#include "platform/core/settings.h"
#include "platform/core/workspace.h"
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
  Workspace workspace(1);
  Settings settings;
  Platform platform{*env, *dialogs, workspace, settings};
  auto start = Clock::now();
  std::string name = importfromxlsx(platform, path, 2, Arg(), true, sparse, 1, "bench");
  double ms = ms_since(start);
  const Table* table = workspace.find(name);
  if (!table) return 1;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--floor") return floor_child(argv[2]);
  if (argc >= 4 && std::string(argv[1]) == "--import")
    return import_child(argv[2], std::string(argv[3]) == "sparse");

  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string script = XLSXIMPORT_BENCH_SCRIPT;
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();

  std::string folder =
      (std::filesystem::temp_directory_path() / "xlsximport_bench_XXXXXX").string();
  if (!mkdtemp(folder.data())) return 1;
  const std::string book = folder + "/Facturi.xlsx";
  Run generated;
  run({"/usr/bin/python3", script, "generate", book, std::to_string(rows)}, generated);
  if (!std::filesystem::exists(book)) {
    std::cerr << "could not generate the workbook (XlsxWriter)\n";
    return 1;
  }
  std::printf("workbook: %d rows x 14 columns, %ju KB\n", rows,
              static_cast<uintmax_t>(std::filesystem::file_size(book) / 1024));

  struct Reader {
    const char* name;
    std::vector<std::string> args;
  } readers[] = {
      {"floor", {self, "--floor", book}},
      {"dense", {self, "--import", book, "dense"}},
      {"sparse", {self, "--import", book, "sparse"}},
      {"openpyxl", {"/usr/bin/python3", script, "openpyxl", book}},
      {"pandas", {"/usr/bin/python3", script, "pandas", book}},
  };
  double floor_ms = 0;
  std::printf("%-9s %10s %8s %10s %10s %9s\n", "reader", "best ms", "x floor", "peak MB",
              "table MB", "count");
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
      std::printf("%-9s failed\n", reader.name);
      continue;
    }
    if (floor_ms == 0) floor_ms = best.ms;
    std::printf("%-9s %10.1f %8.2f %10.1f %10.1f %9lld\n", reader.name, best.ms, best.ms / floor_ms,
                best.peak_kb / 1024.0, best.table_kb / 1024.0, best.rows);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
