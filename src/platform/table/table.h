// Typed tables: ordered, named, typed columns and rows of values.
//
// Column names are compared without regard to ASCII letter case. Every value
// stored is conformed to its column (conform()), so a C column always reads
// as exactly its width in characters and an N column with its decimals.
//
// The values are held by column (column_store.h): a typed vector per column,
// texts in a byte arena (a C text without the blanks that pad it), nulls in
// a bitmap. Each column holds values only for the rows from its first value
// other than the blank to its last; the rows outside hold the blank. So
// adding a column, or appending a blank row, costs nothing for the rows
// already there, and changing a column touches that column alone.
//
// at() builds a Value; the typed reads (text(), decimal(), integer(), real(),
// date(), datetime(), logical()) and is_null() read the column as it is.
// Calls that change distinct columns of the rows there (set(),
// gather_column()) may run on several threads at once, beside reads of
// other columns.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/table/column_store.h"
#include "platform/table/value.h"

namespace tallevo {

class Table {
 public:
  // The row index that stands for a missing row (a left join's missing
  // partner): gathered, it gives null in every column.
  static constexpr size_t kNoRow = ColumnStore::kNoRow;

  Table(std::string name, std::vector<Column> columns);

  const std::string& name() const { return name_; }
  const std::vector<Column>& columns() const { return columns_; }
  size_t column_count() const { return columns_.size(); }
  size_t row_count() const { return columns_.empty() ? 0 : rows_; }

  // Index of the column named `name` (case-insensitive), or nullopt.
  std::optional<size_t> column_index(std::string_view name) const;

  // Adds a column at the end; every row already there holds its blank.
  void add_column(Column column);

  // Gives column `col` the descriptor `column` (another type, width or
  // decimals, the same or another name): each of its values is passed
  // through `convert`, when given, in row order, and conformed to the new
  // descriptor. The other columns are not touched. REQUIRES: col < column_count().
  void change_column(size_t col, Column column,
                     const std::function<Value(const Value&)>& convert = {});

  // Appends a row of blank values; returns its index.
  size_t append_blank();
  // Appends `n` rows of blank values; returns the index of the first.
  size_t append_blanks(size_t n);
  // Appends a row; REQUIRES: row.size() == column_count(). Values are conformed.
  void append(std::vector<Value> row);
  // Appends a row that holds the values of `cells` (column index, value),
  // moved out and conformed, and the blank of every other column; of two
  // cells of one column the later counts.
  // REQUIRES: every index < column_count(); no value is Null.
  void append_cells(std::span<std::pair<size_t, Value>> cells);

  // The value in `row` of column `col`, as conform() gives it (a C text
  // padded to its width). REQUIRES: row < row_count(), col < column_count().
  Value at(size_t row, size_t col) const { return stores_[col].get(row); }
  // Whether the value in `row` of column `col` is null. REQUIRES: as at().
  bool is_null(size_t row, size_t col) const { return stores_[col].is_null(row); }

  // Typed reads of one cell, without building a Value. Each reads a column
  // of its type: text() a C or M column (a C text without the blanks that
  // pad it), decimal() N, integer() I, real() B, date() D, datetime() T,
  // logical() L. A null cell, or a column of another type, gives the blank
  // of the type read (empty text, zero, the empty date, false). A view is
  // valid until that column changes (a set, an append, a reorder).
  // REQUIRES: as at().
  std::string_view text(size_t row, size_t col) const { return stores_[col].text(row); }
  // The rows of column `col` that may read other than its blank, [first,
  // end): every row outside them reads as the blank or as a null.
  std::pair<size_t, size_t> held_rows(size_t col) const { return stores_[col].held_rows(); }
  Decimal decimal(size_t row, size_t col) const { return stores_[col].decimal(row); }
  int32_t integer(size_t row, size_t col) const { return stores_[col].integer(row); }
  double real(size_t row, size_t col) const { return stores_[col].real(row); }
  Date date(size_t row, size_t col) const { return stores_[col].date(row); }
  DateTime datetime(size_t row, size_t col) const { return stores_[col].datetime(row); }
  bool logical(size_t row, size_t col) const { return stores_[col].logical(row); }

  // Stores `value` conformed to the column.
  void set(size_t row, size_t col, Value value);
  // Stores `text` as set() stores it as a Value, without making one.
  // REQUIRES: column `col` is a C or M column.
  void set_text(size_t row, size_t col, std::string_view text) { stores_[col].set_text(row, text); }
  // Store `d` and `v` as set() stores them as Values, without making one.
  void set_decimal(size_t row, size_t col, const Decimal& d) { stores_[col].set_decimal(row, d); }
  void set_integer(size_t row, size_t col, int32_t v) { stores_[col].set_integer(row, v); }

  // Stores in column `col` of the rows first, first + 1, ... the values of
  // column `from_col` of `from` in the rows rows[0], rows[1], ..., conformed
  // to the column; kNoRow gives null. Copies typed values where the two
  // columns agree in type (and in decimals, and this C column is no
  // narrower), without building Values. REQUIRES: first + rows.size() <=
  // row_count(); every row other than kNoRow < from.row_count(); `from` is
  // another table, or `col` is not `from_col`.
  void gather_column(size_t col, size_t first, const Table& from, size_t from_col,
                     std::span<const size_t> rows);

  // Fills column `col` with the rows of column `from_col` of `pieces`, one
  // piece after another (pieces[0]'s rows first), moved out of them; each
  // piece is left without values in that column. A table built in ranges of
  // rows, a piece per range, is joined so. REQUIRES: the column holds
  // nothing yet (only blank rows were appended); its descriptor is that of
  // each piece's column; the pieces' rows add up to row_count().
  void join_column(size_t col, std::span<Table> pieces, size_t from_col);

  // Moves every row of `other` to the end of this table, each value
  // conformed to this table's column; columns that `other` lacks are blank.
  // `other` is left without rows. When this table has no rows, a column of
  // the same descriptor changes hands without a copy.
  // REQUIRES: other.column_count() <= column_count().
  void move_rows_from(Table& other);

  // Puts the rows in the order `order` gives: row i becomes the former row
  // order[i]. Each column is gathered once; nothing is conformed again.
  // REQUIRES: `order` is a permutation of 0 .. row_count() - 1.
  void reorder_rows(const std::vector<size_t>& order);

  // Removes every row.
  void clear_rows();
  void reserve_rows(size_t n);

 private:
  std::string name_;
  std::vector<Column> columns_;
  std::vector<ColumnStore> stores_;  // one per column
  size_t rows_ = 0;
  size_t reserved_rows_ = 0;     // the most reserve_rows() asked for
  size_t reserved_columns_ = 0;  // the columns there at that time
};

// A row of the values given, each moved or copied into it once (a braced
// list copies every value twice: into the list, then out of it).
template <class... V>
std::vector<Value> make_row(V&&... values) {
  std::vector<Value> row;
  row.reserve(sizeof...(values));
  (row.emplace_back(std::forward<V>(values)), ...);
  return row;
}

// ASCII case-insensitive equality of names (tables, columns, parts).
bool names_equal(std::string_view a, std::string_view b);

}  // namespace tallevo
