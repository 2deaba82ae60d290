// An XLSX workbook writer: one or more worksheets of typed cells, saved as
// a minimal Open Packaging Conventions package (workbook, styles, shared
// strings, sheets, core and extended properties; no theme).
//
// Cells are set row by row in increasing order (columns in any order within
// a row); the writer picks the cell kind from the value: texts become
// shared strings (trimmed; control characters other than tab, LF and CR
// removed), numbers plain decimal numbers, dates on or after 1900-01-01
// serial numbers (days since 1899-12-30) with the short-date format, earlier
// and empty dates the text mm/dd/yyyy (blanks for the empty date) with the
// same format, logicals "Yes"/"No", Null no cell at all. A date-time is
// written like its date, the time of day as the serial's fraction. Shared
// strings are numbered in order of first use, rows from the first, cells
// within a row from column A.
//
// A row set cell by cell becomes XML as soon as a later row begins; the XML
// of the sheets and the shared strings is compressed in blocks of a fixed
// size, on the calling thread or in tasks of the executor it is given (the
// file is the same byte for byte either way), into staging files without a name in
// env.temp_dir() (Env::create_temp_file), which save() or the destructor
// drops. Rows handed over with set_rows() are made into XML in those tasks
// as well, in blocks of a fixed number of rows. The writer holds the
// distinct texts and a few blocks, not the cells.
//
//   XlsxWriter w(env, "/out/facturi_mirun.xlsx");
//   int sheet = w.add_sheet("Sheet1");
//   w.set_cell(sheet, 1, 1, Value{std::string("DENUMIRE")});
//   w.freeze_panes(sheet, 1, 0);
//   Status saved = w.save();
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/executor/executor.h"
#include "platform/os/env.h"
#include "platform/status/status.h"
#include "platform/table/value.h"

namespace tallevo {

namespace xlsx {
struct RowChunk;
}

// The cells of one row that XlsxWriter::set_rows() fills: each call sets
// the cell of `column` (counted from 1) as set_cell() sets a value of that
// type; a column without a call has no cell. REQUIRES: columns in
// increasing order within the row (a column out of order, or beyond the
// sheet format's columns, fails the set_rows() call).
class RowCells {
 public:
  void text(int column, std::string_view text);
  void number(int column, const Decimal& value);
  void integer(int column, int32_t value);
  void real(int column, double value);
  void date(int column, Date value);
  void date_time(int column, const DateTime& value);
  void logical(int column, bool value);

 private:
  friend struct xlsx::RowChunk;
  explicit RowCells(xlsx::RowChunk& chunk) : chunk_(chunk) {}
  xlsx::RowChunk& chunk_;
};

// Fills row `index` (0 for the first of a set_rows() call).
using RowSource = std::function<void(size_t index, RowCells& cells)>;

class XlsxWriter {
 public:
  // The sheet format's limit, the default row limit.
  static constexpr int kMaxRows = 1048576;

  // A workbook that save() will write to `path`, with at most `max_rows`
  // rows per sheet (1 to kMaxRows). Nothing is written there before save().
  explicit XlsxWriter(Env& env, std::string path, int max_rows = kMaxRows);
  ~XlsxWriter();
  XlsxWriter(const XlsxWriter&) = delete;
  XlsxWriter& operator=(const XlsxWriter&) = delete;

  // Adds a worksheet and returns its number (1 for the first). Returns 0,
  // adding nothing, when its staging file cannot be created, after save(), or
  // for a name that spreadsheet programs refuse: empty, over 31 characters,
  // holding one of : \ / ? * [ ], beginning or ending with an apostrophe, or
  // another sheet's name in any letter case.
  int add_sheet(const std::string& name);

  // Sets a cell (row and column counted from 1); setting it again within
  // its row replaces it. Returns false, ignoring the cell, when the sheet
  // does not exist, the row lies before a row already set on this sheet, the
  // position is beyond the row limit or the sheet format's columns, memory
  // runs out, or save() was called. A double that is not finite, like Null,
  // gives no cell.
  bool set_cell(int sheet, int row, int column, const Value& value);

  // Sets the rows first_row .. first_row + count - 1 of the sheet: fill(i,
  // cells) sets the cells of row first_row + i. The rows are cut into blocks
  // of a fixed number of rows (set_block_rows()); with an executor (set_executor())
  // fill is called on the executor's threads, for rows of several blocks at
  // once, each row once and in no set order, so it must be safe to call
  // concurrently; each block is made into XML, its shared strings numbered
  // in row order, and compressed there. The file is
  // the same for any number of threads. Returns false when the sheet does
  // not exist, first_row lies before a row already set, the rows go beyond
  // the row limit (nothing set) or save() was called; and, after closing the
  // writer as save() does (its tasks ended, save() false), when a cell's
  // column is refused (see RowCells), fill throws, memory runs out or the
  // staging file fails.
  bool set_rows(int sheet, int first_row, size_t count, const RowSource& fill);

  // Freezes the top `rows` rows and the left `columns` columns (the pane
  // state is "frozenSplit", the lower right pane active with its first cell
  // selected). Ignored for a sheet that does not exist.
  void freeze_panes(int sheet, int rows, int columns);

  // The zlib level (1 to 9) of the sheets and shared strings; ignored once a
  // sheet was added. Level 1 unless set (the fastest; see bench/).
  void set_compression_level(int level);

  // The executor whose workers compress the sheets and the shared strings
  // while the calling thread writes their XML, and make the XML of
  // set_rows(), each part holding at most two blocks per worker in flight
  // (the calling thread waits when a part has more; with fewer than four
  // workers, set_rows() has it work on queued blocks meanwhile); with none,
  // the default, or one without workers, the calling thread does all.
  // Ignored once a sheet was added. REQUIRES: the executor outlives the
  // writer, and no thread but its workers and the calling one runs its
  // tasks meanwhile. The writer's tasks end by the time save() or the
  // destructor returns.
  void set_executor(Executor* executor);

  // The amount of XML (1 KiB to 64 MiB; 1 MiB unless set) compressed as one
  // block, cut wherever the bytes fall; each block is compressed without
  // reference to the one before. Ignored once a sheet was added.
  void set_block_size(size_t bytes);

  // The rows (1 to 1 << 20; 1024 unless set) that set_rows() makes into XML
  // and compresses as one block. Ignored once a sheet was added.
  void set_block_rows(int rows);

  // Writes the package as an AtomicFile for the path (see atomic_file.h:
  // nothing named while it is written, a read-only file at the path never
  // replaced, a symbolic link there replaced rather than followed); the core
  // properties carry env.now() in UTC. Returns ok, or the error (with the
  // path as its file), leaving an existing file unchanged and nothing new
  // behind, when the workbook has no sheet or any step fails (staging
  // included): kSaveOutOfMemory, kSaveTemporaryFolder (the temporary folder
  // as its value), the code of the target file's FileFault (kSaveReadOnly,
  // kSaveNameTooLong, kSaveNoSpace, kSaveNoPermission, kSaveInUse), else
  // kSaveFailed. Either way the staging files are dropped and the writer is
  // closed: later calls change nothing and save() returns the error of the
  // failure that closed it, or kSaveFailed.
  [[nodiscard]] Status save();

  // Why add_sheet(), set_cell(), set_rows() or save() last failed: as save()
  // gives it, or kSaveTooManyRows (the row limit as its limit) for a row
  // beyond the row limit, kSaveFailed for rows that set_rows() refused
  // (a column out of order, fill throwing). Ok when nothing failed, or for a
  // call refused for its arguments alone.
  const Status& failure() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tallevo
