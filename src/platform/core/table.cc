#include "platform/core/table.h"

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
    : name_(std::move(name)), columns_(std::move(columns)) {}

std::optional<size_t> Table::column_index(std::string_view name) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (names_equal(columns_[i].name, name)) return i;
  return std::nullopt;
}

size_t Table::append_blank() {
  size_t row = row_count();
  for (const Column& c : columns_) cells_.push_back(blank_value(c));
  return row;
}

void Table::append(std::vector<Value> row) {
  assert(row.size() == columns_.size());
  for (size_t i = 0; i < columns_.size(); ++i) cells_.push_back(conform(columns_[i], std::move(row[i])));
}

void Table::set(size_t row, size_t col, Value value) {
  cells_[row * columns_.size() + col] = conform(columns_[col], std::move(value));
}

void Table::reorder_rows(const std::vector<size_t>& order) {
  assert(order.size() == row_count());
  const size_t width = columns_.size();
  std::vector<Value> moved;
  moved.reserve(cells_.size());
  for (size_t r : order)
    for (size_t c = 0; c < width; ++c) moved.push_back(std::move(cells_[r * width + c]));
  cells_ = std::move(moved);
}

void Table::move_rows_from(Table& other) {
  const size_t from = other.columns_.size(), to = columns_.size();
  assert(from <= to);
  if (from == 0) return;
  if (cells_.empty() && from == to) {
    cells_ = std::move(other.cells_);
    for (size_t i = 0; i < cells_.size(); ++i)
      cells_[i] = conform(columns_[i % to], std::move(cells_[i]));
  } else {
    const size_t rows = other.row_count();
    cells_.reserve(cells_.size() + rows * to);
    for (size_t r = 0; r < rows; ++r) {
      for (size_t c = 0; c < from; ++c)
        cells_.push_back(conform(columns_[c], std::move(other.cells_[r * from + c])));
      for (size_t c = from; c < to; ++c) cells_.push_back(blank_value(columns_[c]));
    }
  }
  other.cells_.clear();
  other.cells_.shrink_to_fit();
}

}  // namespace tallevo
