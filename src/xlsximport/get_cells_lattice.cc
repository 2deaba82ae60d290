// The sparse loader's type lattice and the rebuilds of the working table.
// A column changes type at most three times (open text, date, date-time,
// text), so the copies that rebuilds make stay bounded per column.
#include <algorithm>

#include "platform/core/text.h"
#include "xlsximport/get_cells_internal.h"

namespace tallevo::xlsximport {

WorkingTable::WorkingTable(Platform& platform, std::string& name, Schema& schema, size_t name_limit)
    : platform_(platform),
      name_(name),
      schema_(schema),
      name_limit_(name_limit),
      table_(platform.workspace.find(name)),
      has_value_(schema.columns.size(), std::vector<bool>(table_ ? table_->row_count() : 0)) {
  if (!table_) table_ = &platform.workspace.create(name, table_columns(schema));
}

void WorkingTable::reserve(size_t rows) {
  table_->reserve_rows(rows);
  for (auto& column : has_value_) column.reserve(rows);
}

void WorkingTable::begin_row() {
  table_->append_blank();
  for (auto& column : has_value_) column.push_back(false);
}

void WorkingTable::store(size_t col, Value value) {
  table_->set(table_->row_count() - 1, col, std::move(value));
  has_value_[col].back() = true;
}

bool WorkingTable::widen(size_t count) {
  if (count > static_cast<size_t>(kMaxColumns)) {
    platform_.dialogs.message_box("Prea multe coloane", Icon::kStop, "Eroare");
    return false;
  }
  std::set<std::string> taken;
  for (const ColumnDescriptor& c : schema_.columns) taken.insert(ascii_lower(c.name));
  const size_t rows = table_->row_count();
  for (size_t n = schema_.columns.size() + 1; n <= count; ++n) {
    ColumnDescriptor column;
    column.name = unique_name(mfield_name(n), name_limit_, taken);
    taken.insert(ascii_lower(column.name));
    schema_.columns.push_back(column);
    schema_.open.push_back(true);
    schema_.stats.emplace_back();
    has_value_.emplace_back(rows, false);
  }
  rebuild(std::nullopt);
  return true;
}

void WorkingTable::change_type(size_t col, ColumnType type, int width, int decimals) {
  ColumnDescriptor& column = schema_.columns[col];
  column.type = type;
  column.width = width;
  column.decimals = decimals;
  rebuild(type == ColumnType::kMemo ? std::optional<size_t>(col) : std::nullopt);
}

void WorkingTable::rebuild(std::optional<size_t> to_text) {
  Workspace& workspace = platform_.workspace;
  const size_t rows = table_->row_count();
  // The table would turn a number or a date stored into a text column into
  // its blank, so the text forms are made from the old values first.
  std::vector<std::string> texts;
  if (to_text) {
    texts.reserve(rows);
    for (size_t r = 0; r < rows; ++r)
      texts.push_back(has_value_[*to_text][r] ? display_text(table_->at(r, *to_text))
                                              : std::string());
  }
  std::string next_name = workspace.generate_name();
  Table& next = create_filled(workspace, next_name, table_columns(schema_),
                              [&](Table& table) { table.move_rows_from(*table_); });
  workspace.close(name_);
  name_ = next_name;
  table_ = &next;
  if (!to_text) return;

  ColumnStats fresh;
  for (size_t r = 0; r < rows; ++r) {
    std::string_view text = texts[r];
    fresh.length = std::max(fresh.length, static_cast<int>(char_count(trim(text))));
    fresh.second =
        std::max(fresh.second, static_cast<int>(std::count(text.begin(), text.end(), '\r')));
    next.set(r, *to_text, std::move(texts[r]));
  }
  schema_.stats[*to_text] = fresh;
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
