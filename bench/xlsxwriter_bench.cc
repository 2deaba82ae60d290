// Writes a 22-column table of 200,000 rows (texts, numbers, dates, like the
// import workbook) with our XLSX writer at several zlib levels, on 1, 2, 4
// and 8 compressing threads at level 1, and with
// libxlsxwriter (shared strings, and its constant-memory mode, which writes
// inline strings), each in a child process so that its peak memory is its
// own. The cells are made as the rows are written, so the figures are the
// writers' own; "generate only" is the floor of both.
//
//   xlsxwriter_bench [ROWS]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/env.h"
#include "platform/xlsxwriter/xlsx_writer.h"

namespace {

using tallevo::Date;
using tallevo::Decimal;
using tallevo::Value;

// Times several ways of writing one generated table and prints a line of figures for each. main()
// lists the runs as jobs that take an output path; measure() forks, runs the job in the child and
// collects its time, memory and file size. The writing jobs call make_row() for one row at a time
// and turn its cells into the calls of their writer, so they are given the same data. A job has to
// be complete in itself, opening and saving its own workbook, because nothing but its exit status
// and its file comes back from the child.
constexpr int kColumns = 22;
constexpr int kClients = 20000;

// One cell of the generated table, in the form each writer takes natively.
struct Cell {
  // Decides which member counts: kText uses `text`, the other kinds use `number`. For kCents 7919
  // means 79.19.
  enum Kind { kText, kCents, kWhole, kDate } kind;
  std::string text;
  int64_t number = 0;  // cents, a whole number, or days since 1970
};

// Row `r` of the table: clients repeat, amounts and numbers vary.
void make_row(int r, std::vector<Cell>& row) {
  // The product wraps at 32 bits and the remainder scatters the rows over clients 0 to 19999. Row
  // 1 gives 2654435761 % 20000 = client 15761, hence the fiscal code RO10583157. With more rows
  // than clients the texts of a client come back, which matters to a writer that shares strings.
  const int client = static_cast<int>((r * 2654435761u) % kClients);
  // Stays below 10,000,000 cents. Row 1 has 7919 cents, and its VAT is 7919 * 19 / 100 = 1504
  // cents, cut off and not rounded.
  const int64_t net = (r * 7919LL) % 10000000;
  // Runs through the 366 days that start at 1 January 2024 (day 19723) and then starts again. Row
  // 1 falls on 2 January.
  const int64_t day = 19723 + r % 366;
  // The cells stand in the order of kHeaders, and the writers index them from 0 to kColumns - 1,
  // so a column added here needs its header and a higher kColumns. The assignment replaces
  // whatever the last row left in `row`, texts that were moved away included.
  row = {
      {Cell::kText, "Client Mărășești & Fiii " + std::to_string(client) + " S.R.L."},
      {Cell::kText, "RO" + std::to_string(10000000 + client * 37)},
      {Cell::kText, "J40/" + std::to_string(client) + "/2010"},
      {Cell::kText, "Str. Exemplului nr. " + std::to_string(client % 200) + ", Bucuresti"},
      {Cell::kText, r % 3 ? "SB" : "FCT"},
      {Cell::kWhole, "", r},
      {Cell::kDate, "", day},
      {Cell::kDate, "", day + 30},
      {Cell::kWhole, "", r % 4 ? 19 : 9},
      {Cell::kText, r % 5 ? "704" : "707"},
      {Cell::kText, ""},
      {Cell::kText, ""},
      {Cell::kText, "4427"},
      {Cell::kText, r % 7 ? "" : "2"},
      {Cell::kText, "NU"},
      {Cell::kText, ""},
      {Cell::kText, ""},
      {Cell::kText, ""},
      {Cell::kText, "NU"},
      {Cell::kText, "NU"},
      {Cell::kCents, "", net},
      {Cell::kCents, "", net * 19 / 100},
  };
}

const char* const kHeaders[kColumns] = {
    "DENUMIRE",    "COD_FISCAL",    "REG_COM", "ADRESA",  "SERIE_ACT", "NRACT",
    "DATAACT",     "DATASCAD",      "PROCTVA", "CONT7XX", "ACONT7XX",  "ACONT4111",
    "CONT442X",    "ACONT442X",     "INCASAT", "CASA",    "CONT5XX",   "ACONT5XX",
    "TVAINCASARE", "TAXAREINVERSA", "VALFTVA", "VALTVA"};

void generate_only(const std::string&, int rows) {
  std::vector<Cell> row;
  // Adds up text lengths and is tested after the loop, so that the compiler cannot drop the
  // generated rows as unused.
  size_t sink = 0;
  for (int r = 1; r <= rows; ++r) {
    make_row(r, row);
    sink += row[0].text.size();
  }
  if (sink == 0) std::puts("");
}

bool ours(const std::string& path, int rows, int level, int threads) {
  std::unique_ptr<tallevo::Env> env = tallevo::new_posix_env();
  // The environment and the executor are declared before the writer that is given them, so they
  // are destroyed after it.
  tallevo::Executor executor(threads);
  tallevo::XlsxWriter w(*env, path);
  w.set_compression_level(level);
  w.set_executor(&executor);
  const int sheet = w.add_sheet("Sheet1");
  for (int c = 1; c <= kColumns; ++c) w.set_cell(sheet, 1, c, Value{std::string(kHeaders[c - 1])});
  std::vector<Cell> row;
  for (int r = 1; r <= rows; ++r) {
    make_row(r, row);
    for (int c = 0; c < kColumns; ++c) {
      Cell& cell = row[static_cast<size_t>(c)];
      Value v;
      switch (cell.kind) {
        case Cell::kText:
          // Moving spares a copy of the text. The emptied cell does no harm, as make_row() fills
          // the whole row again before it is next read.
          v = std::move(cell.text);
          break;
        case Cell::kCents:
          v = Decimal(cell.number, 2);
          break;
        case Cell::kWhole:
          v = Decimal(cell.number, 0);
          break;
        case Cell::kDate:
          v = Date::from_days(cell.number);
          break;
      }
      // Rows and columns count from 1 here and row 1 holds the headers, so table row 1 goes to
      // sheet row 2.
      w.set_cell(sheet, r + 1, c + 1, v);
    }
  }
  w.freeze_panes(sheet, 1, 0);
  return w.save().ok();
}

// The same table through set_rows(), its rows made on the writer's threads.
bool ours_rows(const std::string& path, int rows, int threads) {
  std::unique_ptr<tallevo::Env> env = tallevo::new_posix_env();
  tallevo::Executor executor(threads);
  tallevo::XlsxWriter w(*env, path);
  w.set_executor(&executor);
  const int sheet = w.add_sheet("Sheet1");
  for (int c = 1; c <= kColumns; ++c) w.set_cell(sheet, 1, c, Value{std::string(kHeaders[c - 1])});
  const bool set =
      w.set_rows(sheet, 2, static_cast<size_t>(rows), [](size_t i, tallevo::RowCells& cells) {
        // The callback runs on several threads, so each keeps a row buffer of its own and uses it
        // again for its next row.
        thread_local std::vector<Cell> row;
        // `i` counts from 0 while make_row() counts from 1. Index 0 becomes table row 1 on sheet
        // row 2, as in ours().
        make_row(static_cast<int>(i) + 1, row);
        for (int c = 0; c < kColumns; ++c) {
          const Cell& cell = row[static_cast<size_t>(c)];
          switch (cell.kind) {
            case Cell::kText:
              cells.text(c + 1, cell.text);
              break;
            case Cell::kCents:
              cells.number(c + 1, Decimal(cell.number, 2));
              break;
            case Cell::kWhole:
              cells.number(c + 1, Decimal(cell.number, 0));
              break;
            case Cell::kDate:
              cells.date(c + 1, Date::from_days(cell.number));
              break;
          }
        }
      });
  w.freeze_panes(sheet, 1, 0);
  return set && w.save().ok();
}

bool libxlsxwriter(const std::string& path, int rows, bool constant_memory) {
  // Zeroed first, so that the options not set here keep the library's defaults.
  lxw_workbook_options options = {};
  options.constant_memory = constant_memory ? LXW_TRUE : LXW_FALSE;
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
  lxw_format* date = workbook_add_format(wb);
  // Index 14 is the built-in short date format; without a date format the cells would show as
  // plain serial numbers.
  format_set_num_format_index(date, 14);
  for (int c = 0; c < kColumns; ++c) worksheet_write_string(ws, 0, c, kHeaders[c], nullptr);
  std::vector<Cell> row;
  for (int r = 1; r <= rows; ++r) {
    make_row(r, row);
    // In constant-memory mode the library writes a row out once a later one is begun. The height
    // and the cells of a row must therefore be set before the next row is touched, and the rows
    // must come in rising order.
    worksheet_set_row(ws, r, 30, nullptr);
    for (int c = 0; c < kColumns; ++c) {
      const Cell& cell = row[static_cast<size_t>(c)];
      switch (cell.kind) {
        case Cell::kText:
          worksheet_write_string(ws, r, c, cell.text.c_str(), nullptr);
          break;
        case Cell::kCents:
          worksheet_write_number(ws, r, c, cell.number / 100.0, nullptr);
          break;
        case Cell::kWhole:
          worksheet_write_number(ws, r, c, cell.number, nullptr);
          break;
        case Cell::kDate:
          // Turns days since 1970 into the day serial of a spreadsheet, in which 1 January 1970 is
          // 25569. Day 19723 becomes 45292, 1 January 2024.
          worksheet_write_number(ws, r, c, cell.number + 25569, date);
          break;
      }
    }
  }
  worksheet_freeze_panes(ws, 1, 0);
  // Closing writes the file and also frees the workbook with its sheet and format, so none of the
  // pointers may be used afterwards.
  return workbook_close(wb) == LXW_NO_ERROR;
}

struct Figures {
  double seconds = 0;
  double cpu_seconds = 0;  // user and system time, all threads
  double peak_mb = 0;
  double file_mb = 0;
  bool ok = false;
};

// Runs `job` in a child process; its wall and processor time, peak resident
// memory and the size of the file it wrote.
Figures measure(const std::function<bool(const std::string&)>& job, const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  // _exit() skips the flushing of stdio buffers. With exit(), table lines still buffered in the
  // parent at the fork would be printed a second time by the child.
  if (pid == 0) _exit(job(path) ? 0 : 1);
  int status = 0;
  rusage usage{};
  // wait4() gives the usage of this one child, whereas getrusage() would mix the children waited
  // for so far.
  wait4(pid, &status, 0, &usage);
  Figures f;
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Linux reports ru_maxrss in kilobytes.
  f.peak_mb = usage.ru_maxrss / 1024.0;
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  f.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::error_code ec;
  f.file_mb = static_cast<double>(std::filesystem::file_size(path, ec)) / (1 << 20);
  // On an error file_size() returns the largest possible number, so the size is set to 0.
  // "generate only" comes here, as it writes no file.
  if (ec) f.file_mb = 0;
  std::filesystem::remove(path, ec);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 200000;
  std::string dir = (std::filesystem::temp_directory_path() / "xlsxwriter_bench_XXXXXX").string();
  // mkdtemp() replaces the six X in place, so `dir` holds the real folder name from here on.
  if (!mkdtemp(dir.data())) return 1;
  const std::string path = dir + "/bench.xlsx";

  struct Run {
    std::string name;
    std::function<bool(const std::string&)> job;
  };
  std::vector<Run> runs = {
      {"generate only", [&](const std::string& p) { return generate_only(p, rows), true; }},
      {"libxlsxwriter, shared strings",
       [&](const std::string& p) { return libxlsxwriter(p, rows, false); }},
      {"libxlsxwriter, constant memory",
       [&](const std::string& p) { return libxlsxwriter(p, rows, true); }},
  };
  // `level`, like `threads` below, is captured by value because the jobs run after these loops
  // have ended; `rows` lives as long as main() and may be captured by reference.
  for (int level : {1, 3, 6, 9}) {
    runs.push_back({"ours, zlib level " + std::to_string(level),
                    [&, level](const std::string& p) { return ours(p, rows, level, 1); }});
  }
  for (int threads : {2, 4, 8}) {
    runs.push_back({"ours, level 1, " + std::to_string(threads) + " threads",
                    [&, threads](const std::string& p) { return ours(p, rows, 1, threads); }});
  }
  for (int threads : {1, 2, 4, 8}) {
    runs.push_back({"ours, rows, " + std::to_string(threads) + " threads",
                    [&, threads](const std::string& p) { return ours_rows(p, rows, threads); }});
  }
  std::printf("%d rows x %d columns\n%-32s %9s %9s %10s %9s\n", rows, kColumns, "writer", "seconds",
              "cpu s", "peak MB", "file MB");
  for (const Run& run : runs) {
    const Figures f = measure(run.job, path);
    // A failed job is marked at the end of its line and the remaining jobs still run.
    std::printf("%-32s %9.2f %9.2f %10.1f %9.2f%s\n", run.name.c_str(), f.seconds, f.cpu_seconds,
                f.peak_mb, f.file_mb, f.ok ? "" : "  FAILED");
  }
  std::filesystem::remove_all(dir);
  return 0;
}
