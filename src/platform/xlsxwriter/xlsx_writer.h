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
// Each row becomes XML as soon as a later row begins; the XML of the sheets
// and the shared strings is compressed in blocks of a fixed size, on the
// calling thread or on threads of the writer's own (the file is the same
// byte for byte either way), into staging files without a name in
// env.temp_dir() (Env::create_temp_file), which save() or the destructor
// drops. The writer holds the distinct texts and a few blocks, not the cells.
//
//   XlsxWriter w(env, "/out/facturi_mirun.xlsx");
//   int sheet = w.add_sheet("Sheet1");
//   w.set_cell(sheet, 1, 1, Value{std::string("DENUMIRE")});
//   w.freeze_panes(sheet, 1, 0);
//   bool saved = w.save();
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/core/env.h"
#include "platform/core/value.h"

namespace tallevo {

class XlsxWriter {
 public:
  // The sheet format's limit, the default row limit.
  static constexpr int kMaxRows = 1048576;
  static constexpr int kMaxThreads = 256;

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

  // Freezes the top `rows` rows and the left `columns` columns (the pane
  // state is "frozenSplit", the lower right pane active with its first cell
  // selected). Ignored for a sheet that does not exist.
  void freeze_panes(int sheet, int rows, int columns);

  // The zlib level (1 to 9) of the sheets and shared strings; ignored once a
  // sheet was added. Level 1 unless set (the fastest; see bench/).
  void set_compression_level(int level);

  // The number of threads (1 to kMaxThreads) that compress the sheets and the
  // shared strings while the calling thread writes their XML, each part
  // holding at most two blocks per thread in flight (the calling thread
  // waits for the oldest when a part has more); with 1, the default, no
  // thread is started and the calling thread compresses them too. Ignored
  // once a sheet was added.
  // The threads end by the time save() or the destructor returns.
  void set_threads(int threads);

  // The amount of XML (1 KiB to 64 MiB; 1 MiB unless set) compressed as one
  // block, cut wherever the bytes fall; each block is compressed without
  // reference to the one before. Ignored once a sheet was added.
  void set_block_size(size_t bytes);

  // Writes the package as an AtomicFile for the path (see atomic_file.h:
  // nothing named while it is written, a read-only file at the path never
  // replaced, a symbolic link there replaced rather than followed); the core
  // properties carry env.now() in UTC. Returns false, leaving an existing
  // file unchanged and nothing new behind, when the workbook has no sheet or
  // any step fails (staging included). Either way the staging files are
  // dropped and the writer is closed: later calls change nothing and save()
  // returns false.
  [[nodiscard]] bool save();

  // Why add_sheet(), set_cell() or save() failed, where the cause lies
  // beyond the target file: memory ran out, the temporary folder could not
  // take the staging files, or a row beyond the row limit was set. kNone
  // when nothing failed, or for any other cause.
  enum class Failure { kNone, kOutOfMemory, kTemporaryFolder, kTooManyRows };
  Failure failure() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tallevo
