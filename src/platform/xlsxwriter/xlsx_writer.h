// An XLSX workbook writer: one or more worksheets of typed cells, saved as
// a minimal Open Packaging Conventions package.
//
// Cells are set row by row in increasing order (columns in any order within
// a row); the writer picks the cell kind from the value: texts become
// shared strings (trimmed; control characters other than tab, LF and CR
// removed), numbers plain decimal numbers, dates on or after 1900-01-01
// serial numbers with the short-date format, earlier and empty dates the
// text mm/dd/yyyy (blanks for the empty date), logicals "Yes"/"No", Null no
// cell at all.
//
//   XlsxWriter w(env, "/out/facturi_mirun.xlsx");
//   int sheet = w.add_sheet("Sheet1");
//   w.set_cell(sheet, 1, 1, Value{std::string("DENUMIRE")});
//   w.freeze_panes(sheet, 1, 0);
//   bool saved = w.save();
#pragma once

#include <memory>
#include <string>

#include "platform/core/env.h"
#include "platform/core/value.h"

namespace tallevo {

class XlsxWriter {
 public:
  // A workbook that save() will write to `path`. Nothing is written before save().
  XlsxWriter(Env& env, std::string path);
  ~XlsxWriter();
  XlsxWriter(const XlsxWriter&) = delete;
  XlsxWriter& operator=(const XlsxWriter&) = delete;

  // Adds a worksheet and returns its number (1 for the first).
  int add_sheet(const std::string& name);

  // Sets a cell (row and column counted from 1). Returns false, ignoring the
  // cell, when the row lies before a row already set on this sheet, or the
  // position is outside the sheet format's limits.
  bool set_cell(int sheet, int row, int column, const Value& value);

  // Freezes the top `rows` rows and the left `columns` columns.
  void freeze_panes(int sheet, int rows, int columns);

  // Writes the package and puts it in place under the path with one atomic
  // rename, replacing an existing file. Returns false, leaving an existing
  // file unchanged and nothing new behind, when any step fails.
  [[nodiscard]] bool save();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tallevo
