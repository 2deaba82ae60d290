// The row loader's working table and the type lattice of the sparse mode.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "xlsximport/sheet_scan.h"

namespace tallevo::xlsximport {

// The numbers of a numeric column that a double cannot hold as written
// (more than 15 significant digits), by record in ascending order.
using ExactNumbers = std::vector<std::pair<size_t, Decimal>>;
// The shared strings of a text column, by record in ascending order.
using TextCells = std::vector<std::pair<size_t, const std::string*>>;

// The working table of the loader, kept matching the schema: a type change
// rewrites that column alone and a widening adds columns, without copying
// the others. It also remembers which cells received a value, so that a
// column turned into text shows its rows without a value as empty text,
// and the exact numbers of its numeric columns. The shared strings of its
// text columns are kept beside the table, which holds them blank, so that
// each is copied into a table once, into the result.
class WorkingTable {
 public:
  // `table` is the empty working table of `schema`. New MFIELD names are
  // made unique within `name_limit` characters. REQUIRES: both outlive this.
  WorkingTable(Table& table, Schema& schema, size_t name_limit);

  // Makes room for `rows` records in all, so that the table need not grow
  // by copies; room that stays unused is never touched.
  void reserve(size_t rows);
  // Appends the current row's record, blank in every column.
  void begin_row();
  // Stores a value of the current row, conformed to the column. REQUIRES: begin_row().
  void store(size_t col, Value value);
  // Stores a number of the current row into a numeric column, keeping
  // `exact` (its value as written) when given.
  void store_number(size_t col, double value, std::optional<Decimal> exact);
  // Stores a shared-string item of the current row into a text column.
  // REQUIRES: `item` outlives this.
  void store_shared(size_t col, const std::string& item);

  // Widens the schema to `count` columns (M, width 4, open, named MFIELD
  // and their numbers). The error "Prea multe coloane" when `count` is
  // beyond 254.
  [[nodiscard]] Status widen(size_t count);
  // Gives column `col` a new type, width and decimals, converting its
  // values: to text by their text forms (numbers shortest, dd/mm/yyyy,
  // dd/mm/yyyy hh:mm:ss, .T./.F.; no value: empty text), with the
  // statistics measured afresh; otherwise as the table converts them.
  void change_type(size_t col, ColumnType type, int width, int decimals);

  // The exact numbers by column.
  std::vector<ExactNumbers>& exact() { return exact_; }
  // The shared strings by column.
  const std::vector<TextCells>& texts() const { return texts_; }

 private:
  Table& table_;
  Schema& schema_;
  size_t name_limit_;
  std::vector<std::vector<bool>> has_value_;  // by column, by record
  std::vector<ExactNumbers> exact_;           // by column
  std::vector<TextCells> texts_;              // by column
};

// display_text(value), made faster for the numbers of a sheet.
std::string value_text(const Value& value);

// Adjusts column `col` of the schema for a valued cell of `kind` in the
// sparse mode (the type lattice), changing the column's type in the table.
void apply_lattice(WorkingTable& table, Schema& schema, size_t col, CellKind kind);

}  // namespace tallevo::xlsximport
