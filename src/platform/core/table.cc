/*
 * Keeps a table's values in two stores. Columns present while the table was still empty lie row
 * after row in cells_, stride_ values to a row; later ones go to added_, which keeps only values
 * unlike the blank, in two parallel vectors sorted by row. Reading and setting a cell choose the
 * store by comparing the column with stride_, and operations on whole rows have to keep both
 * stores in step.
 */
#include "platform/core/table.h"

#include <algorithm>
#include <cassert>

namespace tallevo {

bool names_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

Table::Table(std::string name, std::vector<Column> columns)
    : name_(std::move(name)), columns_(std::move(columns)), stride_(columns_.size()) {}

std::optional<size_t> Table::column_index(std::string_view name) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (names_equal(columns_[i].name, name)) return i;
  return std::nullopt;
}

void Table::add_column(Column column) {
  // Having no rows is not enough: once added_ has an entry, a wider stride_ would shift the column
  // numbers that its entries stand for.
  if (rows_ == 0 && added_.empty()) {
    // No row to hold a value yet: the column can join those of every row.
    columns_.push_back(std::move(column));
    stride_ = columns_.size();
    return;
  }
  // The blank is worked out first, because the next line moves `column` away.
  added_.push_back(AddedColumn{blank_value(column), {}, {}});
  columns_.push_back(std::move(column));
}

std::string_view Table::text(size_t row, size_t col) const {
  // at() returns a reference, so the view points into the table's own string, and trimming
  // shortens only the view.
  std::string_view text = std::get<std::string>(at(row, col));
  if (columns_[col].type == ColumnType::kChar)
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

void Table::change_column(size_t col, Column column,
                          const std::function<Value(const Value&)>& convert) {
  const size_t rows = row_count();
  // The new values are gathered before the descriptor is replaced, so `convert` sees only values
  // of the old column.
  std::vector<Value> values;
  values.reserve(rows);
  for (size_t r = 0; r < rows; ++r) values.push_back(convert ? convert(at(r, col)) : at(r, col));
  columns_[col] = std::move(column);
  if (col >= stride_) {
    AddedColumn& added = added_[col - stride_];
    // The blank depends on the descriptor, so the column starts again with no entries, and set()
    // then stores just what differs from the new blank.
    added = AddedColumn{blank_value(columns_[col]), {}, {}};
  }
  for (size_t r = 0; r < rows; ++r) set(r, col, std::move(values[r]));
}

const Value& Table::added_at(size_t row, size_t added) const {
  const AddedColumn& c = added_[added];
  // With rows {1, 3}, row 3 finds values[1], while row 2 lands on the entry for 3, does not match
  // and gives the blank.
  auto it = std::lower_bound(c.rows.begin(), c.rows.end(), row);
  if (it == c.rows.end() || *it != row) return c.blank;
  return c.values[static_cast<size_t>(it - c.rows.begin())];
}

void Table::set_added(size_t row, size_t added, Value value) {
  AddedColumn& c = added_[added];
  auto it = std::lower_bound(c.rows.begin(), c.rows.end(), row);
  // The position is kept as a number because changing c.rows invalidates `it`, and c.values must
  // change at the same place.
  const auto at = it - c.rows.begin();
  const bool present = it != c.rows.end() && *it == row;
  if (value == c.blank) {
    if (present) {
      c.rows.erase(it);
      c.values.erase(c.values.begin() + at);
    }
  } else if (present) {
    c.values[static_cast<size_t>(at)] = std::move(value);
  } else {
    c.rows.insert(it, row);
    c.values.insert(c.values.begin() + at, std::move(value));
  }
}

size_t Table::append_blank() {
  size_t row = row_count();
  for (size_t c = 0; c < stride_; ++c) cells_.push_back(blank_value(columns_[c]));
  // A table without columns counts no rows, so the index returned is then 0 each time.
  if (!columns_.empty()) ++rows_;
  return row;
}

void Table::append(std::vector<Value> row) {
  assert(row.size() == columns_.size());
  for (size_t i = 0; i < stride_; ++i) cells_.push_back(conform(columns_[i], std::move(row[i])));
  if (columns_.empty()) return;
  ++rows_;
  for (size_t i = stride_; i < columns_.size(); ++i)
    set_added(rows_ - 1, i - stride_, conform(columns_[i], std::move(row[i])));
}

void Table::append_cells(std::span<std::pair<size_t, Value>> cells) {
  if (columns_.empty()) return;
  const size_t base = cells_.size();
  cells_.resize(base + stride_);  // Null until a cell or the blank fills it
  ++rows_;
  for (auto& [col, value] : cells) {
    if (col < stride_)
      cells_[base + col] = conform(columns_[col], std::move(value));
    else
      set_added(rows_ - 1, col - stride_, conform(columns_[col], std::move(value)));
  }
  // Null marks a cell that was not given, hence the rule against passing one. Added columns need
  // no such pass, since a row without an entry already reads as the blank.
  for (size_t c = 0; c < stride_; ++c)
    if (tallevo::is_null(cells_[base + c])) cells_[base + c] = blank_value(columns_[c]);
}

void Table::set(size_t row, size_t col, Value value) {
  if (col < stride_)
    cells_[row * stride_ + col] = conform(columns_[col], std::move(value));
  else
    set_added(row, col - stride_, conform(columns_[col], std::move(value)));
}

void Table::clear_rows() {
  cells_.clear();
  for (AddedColumn& c : added_) {
    c.rows.clear();
    c.values.clear();
  }
  rows_ = 0;
}

void Table::reorder_rows(const std::vector<size_t>& order) {
  assert(order.size() == row_count());
  const size_t width = stride_;
  std::vector<Value> moved;
  moved.reserve(cells_.size());
  for (size_t r : order)
    for (size_t c = 0; c < width; ++c) moved.push_back(std::move(cells_[r * width + c]));
  cells_ = std::move(moved);
  if (added_.empty()) return;
  // The inverse of `order`, from former row to new row: order {2, 0, 1} gives place {1, 2, 0}.
  std::vector<size_t> place(order.size());
  for (size_t i = 0; i < order.size(); ++i) place[order[i]] = i;
  for (AddedColumn& c : added_) {
    // The entries are sorted by their new row, since the binary searches need ascending rows.
    // Sorting indexes lets rows and values take the same order.
    std::vector<size_t> by_place(c.rows.size());
    for (size_t k = 0; k < c.rows.size(); ++k) by_place[k] = k;
    std::sort(by_place.begin(), by_place.end(),
              [&](size_t a, size_t b) { return place[c.rows[a]] < place[c.rows[b]]; });
    std::vector<size_t> rows;
    std::vector<Value> values;
    rows.reserve(by_place.size());
    values.reserve(by_place.size());
    for (size_t k : by_place) {
      rows.push_back(place[c.rows[k]]);
      values.push_back(std::move(c.values[k]));
    }
    c.rows = std::move(rows);
    c.values = std::move(values);
  }
}

void Table::move_rows_from(Table& other) {
  const size_t from = other.columns_.size(), to = columns_.size();
  assert(from <= to);
  if (from == 0) return;
  const size_t rows = other.row_count();
  // Added columns on either side rule out moving plain runs of cells, so each row is copied out
  // and append() splits it between the stores.
  if (!other.added_.empty() || !added_.empty()) {
    for (size_t r = 0; r < rows; ++r) {
      std::vector<Value> row;
      row.reserve(to);
      for (size_t c = 0; c < from; ++c) row.push_back(other.at(r, c));
      for (size_t c = from; c < to; ++c) row.push_back(blank_value(columns_[c]));
      append(std::move(row));
    }
    other.clear_rows();
    other.cells_.shrink_to_fit();
    return;
  }
  if (cells_.empty() && from == to) {
    cells_ = std::move(other.cells_);
    // Without added columns the stride is the column count, so i % to is the column: with 3
    // columns, cell 7 is column 1 of row 2.
    for (size_t i = 0; i < cells_.size(); ++i)
      cells_[i] = conform(columns_[i % to], std::move(cells_[i]));
  } else {
    cells_.reserve(cells_.size() + rows * to);
    for (size_t r = 0; r < rows; ++r) {
      for (size_t c = 0; c < from; ++c)
        cells_.push_back(conform(columns_[c], std::move(other.cells_[r * from + c])));
      for (size_t c = from; c < to; ++c) cells_.push_back(blank_value(columns_[c]));
    }
  }
  rows_ += rows;
  other.cells_.clear();
  other.cells_.shrink_to_fit();
  other.rows_ = 0;
}

}  // namespace tallevo
