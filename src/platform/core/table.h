// Typed tables: ordered, named, typed columns and rows of values.
//
// Column names are compared without regard to ASCII letter case. Every value
// stored goes through conform(), so a C column always holds exactly its width
// in characters and an N column its decimals. The columns given at creation
// hold a value for every row; a column added later holds only the values
// that differ from its blank, so that adding it costs nothing for the rows
// already there.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/value.h"

namespace tallevo {

class Table {
 public:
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
  // Appends a row; REQUIRES: row.size() == column_count(). Values are conformed.
  void append(std::vector<Value> row);
  // Appends a row that holds the values of `cells` (column index, value),
  // moved out and conformed, and the blank of every other column; of two
  // cells of one column the later counts.
  // REQUIRES: every index < column_count(); no value is Null.
  void append_cells(std::span<std::pair<size_t, Value>> cells);

  // REQUIRES: row < row_count(), col < column_count().
  const Value& at(size_t row, size_t col) const {
    return col < stride_ ? cells_[row * stride_ + col] : added_at(row, col - stride_);
  }
  // The text in `row` of the C or M column `col`; a C text without the
  // blanks that pad it to its width. The view is valid until the table
  // changes. REQUIRES: as at(); the column is C or M and the value not null.
  std::string_view text(size_t row, size_t col) const;
  // Whether the value in `row` of column `col` is null. REQUIRES: as at().
  bool is_null(size_t row, size_t col) const { return tallevo::is_null(at(row, col)); }
  // Stores `value` conformed to the column.
  void set(size_t row, size_t col, Value value);

  // Moves every row of `other` to the end of this table, each value
  // conformed to this table's column; columns that `other` lacks are blank.
  // `other` is left without rows. When this table has no rows and the same
  // number of columns, the rows change hands without a copy.
  // REQUIRES: other.column_count() <= column_count().
  void move_rows_from(Table& other);

  // Puts the rows in the order `order` gives: row i becomes the former row
  // order[i]. The values move; none is copied or conformed again.
  // REQUIRES: `order` is a permutation of 0 .. row_count() - 1.
  void reorder_rows(const std::vector<size_t>& order);

  // Removes every row.
  void clear_rows();
  void reserve_rows(size_t n) { cells_.reserve(n * stride_); }

 private:
  // A column added after creation: its values other than the blank, by row.
  struct AddedColumn {
    Value blank;
    std::vector<size_t> rows;  // ascending
    std::vector<Value> values;
  };
  const Value& added_at(size_t row, size_t added) const;
  void set_added(size_t row, size_t added, Value value);

  std::string name_;
  std::vector<Column> columns_;
  size_t stride_;             // the columns given at creation
  std::vector<Value> cells_;  // their values, row-major
  std::vector<AddedColumn> added_;
  size_t rows_ = 0;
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
