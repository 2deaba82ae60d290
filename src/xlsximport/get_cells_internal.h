// The row loader's working table and the type lattice of the sparse mode.
#pragma once

#include <string>
#include <vector>

#include "xlsximport/sheet_scan.h"

namespace tallevo::xlsximport {

// The working table of the loader, kept matching the schema: a type change
// or a widening makes a new table under a new generated name, copies the
// records into it and closes the old one. It also remembers which cells
// received a value, so that a column turned into text shows its rows
// without a value as empty text.
class WorkingTable {
 public:
  // `name` names the open working table and follows each rebuild. New
  // MFIELD names are made unique within `name_limit` characters.
  WorkingTable(Platform& platform, std::string& name, Schema& schema, size_t name_limit);

  // Makes room for `rows` records in all, so that the table need not grow
  // by copies; room that stays unused is never touched.
  void reserve(size_t rows);
  // Appends the current row's record, blank in every column.
  void begin_row();
  // Stores a value of the current row, conformed to the column. REQUIRES: begin_row().
  void store(size_t col, Value value);

  // Widens the schema to `count` columns (M, width 4, open, named MFIELD
  // and their numbers) and rebuilds. False, after the message "Prea multe
  // coloane", when `count` is beyond 254.
  [[nodiscard]] bool widen(size_t count);
  // Gives column `col` a new type, width and decimals and rebuilds,
  // converting its values: to text by their text forms (numbers shortest,
  // dd/mm/yyyy, dd/mm/yyyy hh:mm:ss, .T./.F.; no value: empty text), with
  // the statistics measured afresh; otherwise as the table converts them.
  void change_type(size_t col, ColumnType type, int width, int decimals);

 private:
  void rebuild(std::optional<size_t> to_text);

  Platform& platform_;
  std::string& name_;
  Schema& schema_;
  size_t name_limit_;
  Table* table_;
  std::vector<std::vector<bool>> has_value_;  // by column, by record
};

// Adjusts column `col` of the schema for a valued cell of `kind` in the
// sparse mode (the type lattice), rebuilding the table when its type changes.
void apply_lattice(WorkingTable& table, Schema& schema, size_t col, CellKind kind);

}  // namespace tallevo::xlsximport
