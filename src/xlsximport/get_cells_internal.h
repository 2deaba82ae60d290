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
  // Appends `n` records, blank in every column; returns the first one's index.
  size_t add_rows(size_t n);
  // Stores a value into record `row`, conformed to the column. A record
  // receives the values of one column in ascending order of records; calls
  // for distinct columns may run on several threads at once.
  void store(size_t row, size_t col, Value value);
  // Stores a number into a numeric column, keeping `exact` (its value as
  // written) when given.
  void store_number(size_t row, size_t col, double value, std::optional<Decimal> exact);
  // Stores a shared-string item into a text column. REQUIRES: `item`
  // outlives this.
  void store_shared(size_t row, size_t col, const std::string& item);

  // Widens the schema to `count` columns (M, width 4, open, named MFIELD
  // and their numbers). The error "Prea multe coloane" when `count` is
  // beyond 254.
  [[nodiscard]] Status widen(size_t count);
  // Gives column `col` a new type, width and decimals (also on several
  // threads for distinct columns), converting its values: to text by their text forms (numbers
  // shortest, dd/mm/yyyy, dd/mm/yyyy hh:mm:ss, .T./.F.; no value: empty text), with the statistics
  // measured afresh; otherwise as the table converts them.
  void change_type(size_t col, ColumnType type, int width, int decimals);

  // The exact numbers by column, moved out.
  std::vector<ExactNumbers> take_exact();
  // The shared strings by column, moved out.
  std::vector<TextCells> take_texts();

 private:
  Table& table_;
  Schema& schema_;
  size_t name_limit_;
  // What the table keeps of a column besides its values; a cache line of
  // its own, as the columns may be loaded on several threads.
  struct alignas(64) ColumnCells {
    std::vector<bool> has_value;  // by record
    ExactNumbers exact;
    TextCells texts;
  };
  std::vector<ColumnCells> cells_;  // by column
};

// display_text(value), made faster for the numbers of a sheet.
std::string value_text(const Value& value);

// Adjusts column `col` of the schema for a valued cell of `kind` in the
// sparse mode (the type lattice), changing the column's type in the table.
void apply_lattice(WorkingTable& table, Schema& schema, size_t col, CellKind kind);

}  // namespace tallevo::xlsximport
