// The sparse loader's type lattice and the changes of the working table.
// A type change rewrites its column alone and a widening adds columns, so
// that a late change costs the rows of one column, not the whole table.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/text/text.h"
#include "xlsximport/get_cells_internal.h"

namespace tallevo::xlsximport {

// display_text() of a value, with numbers of a magnitude from 1e-9 to 1e15
// written straight from the double: the shortest fixed form that reads back
// as the same double is the plain form of the shortest decimal.
std::string value_text(const Value& value) {
  const double* number = std::get_if<double>(&value);
  if (!number) return display_text(value);
  const double v = *number;
  if (v == 0) return "0";
  const double magnitude = std::fabs(v);
  if (!(magnitude >= 1e-9 && magnitude < 1e15)) return display_text(value);
  char buf[64];
  auto written = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, written.ptr);
}

WorkingTable::WorkingTable(Table& table, Schema& schema, size_t name_limit)
    : table_(table), schema_(schema), name_limit_(name_limit), cells_(schema.columns.size()) {
  for (ColumnCells& cells : cells_) cells.has_value.resize(table.row_count());
}

std::vector<ExactNumbers> WorkingTable::take_exact() {
  std::vector<ExactNumbers> exact;
  for (ColumnCells& cells : cells_) exact.push_back(std::move(cells.exact));
  return exact;
}

std::vector<TextCells> WorkingTable::take_texts() {
  std::vector<TextCells> texts;
  for (ColumnCells& cells : cells_) texts.push_back(std::move(cells.texts));
  return texts;
}

void WorkingTable::reserve(size_t rows) {
  table_.reserve_rows(rows);
  for (ColumnCells& cells : cells_) cells.has_value.reserve(rows);
  // Columns that the first data row made text; an open one may never hold
  // a value.
  for (size_t col = 0; col < cells_.size(); ++col)
    if (schema_.columns[col].type == ColumnType::kMemo && !schema_.open[col])
      cells_[col].texts.reserve(rows);
}

size_t WorkingTable::add_rows(size_t n) {
  const size_t first = table_.append_blanks(n);
  // A row at a time, as the loader adds them on one thread, a push_back is
  // the cheaper.
  for (ColumnCells& cells : cells_) {
    if (n == 1) {
      cells.has_value.push_back(false);
    } else {
      cells.has_value.resize(first + n, false);
    }
  }
  return first;
}

void WorkingTable::store(size_t row, size_t col, Value value) {
  table_.set(row, col, std::move(value));
  ColumnCells& cells = cells_[col];
  cells.has_value[row] = true;
  // A second cell of the same column in one row replaces the first.
  ExactNumbers& exact = cells.exact;
  if (!exact.empty() && exact.back().first == row) exact.pop_back();
  TextCells& texts = cells.texts;
  if (!texts.empty() && texts.back().first == row) texts.pop_back();
}

void WorkingTable::store_number(size_t row, size_t col, double value,
                                std::optional<Decimal> exact) {
  store(row, col, value);
  if (exact) cells_[col].exact.emplace_back(row, *exact);
}

void WorkingTable::store_shared(size_t row, size_t col, const std::string& item) {
  cells_[col].has_value[row] = true;
  // A second cell of the same column in one row replaces the first; the
  // result takes these over what the table holds.
  TextCells& cells = cells_[col].texts;
  if (!cells.empty() && cells.back().first == row) {
    cells.back().second = &item;
  } else {
    cells.emplace_back(row, &item);
  }
}

Status WorkingTable::widen(size_t count) {
  if (count > static_cast<size_t>(kMaxColumns)) return Status(StatusCode::kImportTooManyColumns);
  std::set<std::string> taken;
  for (const ColumnDescriptor& c : schema_.columns) taken.insert(ascii_lower(c.name));
  const size_t rows = table_.row_count();
  for (size_t n = schema_.columns.size() + 1; n <= count; ++n) {
    ColumnDescriptor column;
    column.name = unique_name(mfield_name(n), name_limit_, taken);
    taken.insert(ascii_lower(column.name));
    table_.add_column(Column{column.name, column.type, column.width, column.decimals});
    schema_.columns.push_back(column);
    schema_.open.push_back(true);
    schema_.stats.emplace_back();
    cells_.emplace_back().has_value.resize(rows);
  }
  return Status();
}

void WorkingTable::change_type(size_t col, ColumnType type, int width, int decimals) {
  ColumnDescriptor& column = schema_.columns[col];
  column.type = type;
  column.width = width;
  column.decimals = decimals;
  const Column changed{column.name, type, width, decimals};
  // Texts become the blanks of any other type; only an open text column,
  // which holds none, changes to another.
  cells_[col].texts.clear();
  if (type != ColumnType::kMemo) {
    table_.change_column(col, changed);
    return;
  }
  // The table would turn a number or a date stored into a text column into
  // its blank, so the text forms are made from the old values, which the
  // table passes in row order.
  const std::vector<bool>& has_value = cells_[col].has_value;
  size_t row = 0;
  ColumnStats fresh;
  table_.change_column(col, changed, [&](const Value& old) -> Value {
    if (!has_value[row++]) return std::string();
    std::string text = value_text(old);
    fresh.length = std::max(fresh.length, static_cast<int>(char_count(trim(text))));
    fresh.second =
        std::max(fresh.second, static_cast<int>(std::count(text.begin(), text.end(), '\r')));
    return text;
  });
  schema_.stats[col] = fresh;
  cells_[col].exact.clear();
}

namespace {

bool is(ColumnType t, std::initializer_list<ColumnType> types) {
  return std::find(types.begin(), types.end(), t) != types.end();
}

// Rule 5: a value of a clashing kind turns the column into text.
bool clashes(ColumnType t, CellKind kind) {
  using T = ColumnType;
  switch (kind) {
    case CellKind::kBoolean:
      return is(t, {T::kDouble, T::kDate, T::kDateTime});
    case CellKind::kSharedString:
    case CellKind::kInlineText:
      return is(t, {T::kDouble, T::kDate, T::kDateTime, T::kLogical});
    case CellKind::kNumber:
      return is(t, {T::kDate, T::kDateTime, T::kLogical});
    case CellKind::kDate:
    case CellKind::kTime:
      return is(t, {T::kDouble, T::kLogical});
    case CellKind::kUnclassified:
      return false;
  }
  return false;
}

}  // namespace

void apply_lattice(WorkingTable& table, Schema& schema, size_t col, CellKind kind) {
  const ColumnDescriptor& column = schema.columns[col];
  const bool open = column.type == ColumnType::kMemo && schema.open[col];
  if (kind == CellKind::kTime && (open || column.type == ColumnType::kDate)) {
    schema.open[col] = false;
    table.change_type(col, ColumnType::kDateTime, column.width, column.decimals);
  } else if (open && kind == CellKind::kDate) {
    schema.open[col] = false;
    table.change_type(col, ColumnType::kDate, column.width, column.decimals);
  } else if (open && kind == CellKind::kBoolean) {
    schema.open[col] = false;
    table.change_type(col, ColumnType::kLogical, column.width, column.decimals);
  } else if (open && kind == CellKind::kNumber) {
    schema.open[col] = false;
    table.change_type(col, ColumnType::kDouble, 8, 15);
  } else if (clashes(column.type, kind)) {
    table.change_type(col, ColumnType::kMemo, 4, 0);
  } else if (open) {
    // A text, or a value text that no style explains, is stored as text:
    // the column is text from now on, and no later value may convert it.
    schema.open[col] = false;
  }
}

}  // namespace tallevo::xlsximport
