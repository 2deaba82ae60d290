/*
 * Keeps rows as a count (rows_) beside one ColumnStore per column, with stores_ parallel to
 * columns_ by index. Calls that append cells write them at index rows_ and raise the count
 * afterwards; blank rows only raise the count, since a store reads as the blank where it holds
 * nothing. Bulk calls pass on typed values or whole stores where the columns agree, and otherwise
 * fall back to set(), which conforms each value.
 */
#include "platform/table/table.h"

#include <algorithm>
#include <cassert>
#include <numeric>
#include <utility>

namespace tallevo {

// Folds only A to Z, byte by byte and without the locale, so the bytes of non-ASCII letters must
// match exactly.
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
    : name_(std::move(name)), columns_(std::move(columns)) {
  stores_.reserve(columns_.size());
  for (const Column& c : columns_) stores_.emplace_back(c);
}

std::optional<size_t> Table::column_index(std::string_view name) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (names_equal(columns_[i].name, name)) return i;
  return std::nullopt;
}

void Table::add_column(Column column) {
  // The store reads the descriptor before the next line moves its contents away.
  stores_.emplace_back(column);
  columns_.push_back(std::move(column));
}

void Table::change_column(size_t col, Column column,
                          const std::function<Value(const Value&)>& convert) {
  ColumnStore changed(column);
  const ColumnStore& old = stores_[col];
  // A text column that holds nothing becomes a text column that holds nothing.
  auto is_text = [](ColumnType t) { return t == ColumnType::kChar || t == ColumnType::kMemo; };
  const bool blank =
      !convert && old.holds_nothing() && is_text(columns_[col].type) && is_text(column.type);
  // The old store is read throughout the loop, so it is replaced only afterwards. A given
  // `convert` rules out the skip, as it may turn blanks into something else.
  for (size_t r = 0; !blank && r < row_count(); ++r)
    changed.set(r, convert ? convert(old.get(r)) : old.get(r));
  stores_[col] = std::move(changed);
  columns_[col] = std::move(column);
}

size_t Table::append_blank() { return append_blanks(1); }

size_t Table::append_blanks(size_t n) {
  const size_t first = row_count();
  // Without columns the count stays 0, so a column added later finds no rows.
  if (!columns_.empty()) rows_ += n;
  return first;
}

void Table::append(std::vector<Value> row) {
  assert(row.size() == columns_.size());
  if (columns_.empty()) return;
  for (size_t c = 0; c < columns_.size(); ++c) stores_[c].set(rows_, std::move(row[c]));
  ++rows_;
}

void Table::append_cells(std::span<std::pair<size_t, Value>> cells) {
  if (columns_.empty()) return;
  // Columns without a cell here need no write: the raised count alone makes their new row read as
  // blank.
  for (auto& [col, value] : cells) stores_[col].set(rows_, std::move(value));
  ++rows_;
}

void Table::set(size_t row, size_t col, Value value) { stores_[col].set(row, std::move(value)); }

void Table::gather_column(size_t col, size_t first, const Table& from, size_t from_col,
                          std::span<const size_t> rows) {
  assert(first + rows.size() <= row_count());
  ColumnStore& to = stores_[col];
  const ColumnStore& source = from.stores_[from_col];
  // Replacing the whole store is right only when it holds nothing and the gather starts at row 0;
  // otherwise values would be lost or misplaced.
  if (to.takes_as_is(source) && first == 0 && to.holds_nothing()) {
    to.assign_gathered(source, rows);
    return;
  }
  if (to.takes_as_is(source)) {
    for (size_t i = 0; i < rows.size(); ++i) to.set_from(first + i, source, rows[i]);
    return;
  }
  for (size_t i = 0; i < rows.size(); ++i)
    to.set(first + i, rows[i] == kNoRow ? Value{Null{}} : source.get(rows[i]));
}

void Table::join_column(size_t col, std::span<Table> pieces, size_t from_col) {
  std::vector<ColumnStore> stores;
  std::vector<size_t> rows;
  stores.reserve(pieces.size());
  for (Table& piece : pieces) {
    [[maybe_unused]] const Column& from = piece.columns_[from_col];
    assert(from.type == columns_[col].type && from.width == columns_[col].width &&
           from.decimals == columns_[col].decimals);
    stores.push_back(std::move(piece.stores_[from_col]));
    piece.stores_[from_col] = ColumnStore(piece.columns_[from_col]);
    // A store covers only the rows around its values, so each piece's full row count goes along to
    // place the next piece.
    rows.push_back(piece.row_count());
  }
  assert(std::accumulate(rows.begin(), rows.end(), size_t{0}) == row_count());
  stores_[col].assign_joined(stores, rows);
}

void Table::clear_rows() {
  for (ColumnStore& s : stores_) s.clear();
  rows_ = 0;
  reserved_rows_ = reserved_columns_ = 0;
}

void Table::reserve_rows(size_t n) {
  // Unless the rows grow, only the columns added since the last call are
  // told: a table that gains a column at a time stays linear in them.
  const size_t from = n > reserved_rows_ ? 0 : reserved_columns_;
  for (size_t c = from; c < stores_.size(); ++c) stores_[c].reserve(n);
  reserved_rows_ = std::max(reserved_rows_, n);
  reserved_columns_ = stores_.size();
}

void Table::reorder_rows(const std::vector<size_t>& order) {
  assert(order.size() == row_count());
  for (ColumnStore& s : stores_) s = s.gathered(order);
}

void Table::move_rows_from(Table& other) {
  const size_t from = other.columns_.size();
  assert(from <= columns_.size());
  if (from == 0) return;
  const size_t rows = other.row_count(), at = row_count();
  for (size_t c = 0; c < from; ++c) {
    ColumnStore& to = stores_[c];
    ColumnStore& source = other.stores_[c];
    // Columns pair up by position, not by name. A swap needs this table to be without rows,
    // because it replaces the whole store.
    if (at == 0 && columns_[c].type == other.columns_[c].type &&
        columns_[c].width == other.columns_[c].width &&
        columns_[c].decimals == other.columns_[c].decimals) {
      std::swap(to, source);
    } else if (to.takes_as_is(source)) {
      for (size_t r = 0; r < rows; ++r) to.set_from(at + r, source, r);
    } else {
      for (size_t r = 0; r < rows; ++r) to.set(at + r, source.get(r));
    }
    source = ColumnStore(other.columns_[c]);
  }
  rows_ += rows;
  other.rows_ = 0;
}

}  // namespace tallevo
