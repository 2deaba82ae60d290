// gen_table: the first pass over the sheet part. Names the columns from the
// header row, types them from the first data row and creates the empty
// working table. It streams the part only as far as the first data row, so
// its cost does not grow with the sheet.
#include <algorithm>
#include <cstdio>

#include "platform/text/text.h"
#include "xlsximport/sheet_scan.h"

namespace tallevo::xlsximport {
namespace {

// A row is valued when its first cell exists and has a value that is not blank.
bool is_valued(std::string_view row, bool cut) {
  CellCursor cells(row, cut);
  auto first = cells.next();
  return first && !is_blank(first->value());
}

// Upper case, and nothing but "_", digits and the letters A to Z.
std::string name_chars(std::string_view text) {
  std::string name;
  for (char c : to_upper(text))
    if (c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) name += c;
  return name;
}

// "_" and `name`; appended to a string of its own, since GCC misreads the
// sizes of "_" put before a text as an overlapping copy.
std::string underscored(std::string_view name) {
  std::string result = "_";
  result += name;
  return result;
}

// The text rule of header names: name_chars() with a letter or "_" in front.
std::string clean_name(std::string_view text) {
  std::string name = name_chars(text);
  if (name.empty() || name[0] < 'A' || name[0] > 'Z') name = underscored(name);
  return name;
}

std::string date_digits(Date d) {
  if (d.is_empty()) return {};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year(), d.month(), d.day());
  return buf;
}

// The name a header cell gives its column, before the cut and the clash
// rule. A table file's field names keep the letters of texts without their
// diacritics ("ȚaraȘi" gives TARASI, where an in-memory name is ARAI).
std::string header_name(const Cell& cell, const CellReader& reader, bool table_file) {
  std::string_view value = cell.value();
  switch (reader.kind(cell)) {
    case CellKind::kNumber: {
      std::string digits;
      for (char c : value)
        if (c != '.' && c != ',' && c != '+' && c != '-') digits += c;
      // A number cell may hold a formula's text or an error value; the name
      // keeps to letters, digits and "_" all the same.
      return underscored(name_chars(digits));
    }
    case CellKind::kDate:
      return underscored(date_digits(reader.date(value)));
    case CellKind::kTime: {
      DateTime t = reader.datetime(value);
      if (t.is_empty()) return "_";
      char buf[16];
      std::snprintf(buf, sizeof buf, "%02d%02d%02d", t.hour(), t.minute(), t.second());
      return underscored(date_digits(t.date()) + buf);
    }
    case CellKind::kBoolean:
      return value == "1" ? "TRUE" : "FALSE";
    default:
      return clean_name(table_file ? without_diacritics(reader.text(cell)) : reader.text(cell));
  }
}

// The starting type that a typed cell gives its column.
void set_starting_type(ColumnDescriptor& column, char& open, CellKind kind) {
  switch (kind) {
    case CellKind::kNumber:
      column = {column.name, ColumnType::kDouble, 8, 15};
      break;
    case CellKind::kDate:
      column = {column.name, ColumnType::kDate, 8, column.decimals};
      break;
    case CellKind::kTime:
      column = {column.name, ColumnType::kDateTime, 8, column.decimals};
      break;
    case CellKind::kBoolean:
      column = {column.name, ColumnType::kLogical, 1, column.decimals};
      break;
    case CellKind::kSharedString:
    case CellKind::kInlineText:
    case CellKind::kUnclassified:
      column = {column.name, ColumnType::kMemo, 4, column.decimals};
      break;
  }
  open = kind == CellKind::kUnclassified;
}

// What the pass gathers before it names the columns.
class SchemaBuilder {
 public:
  SchemaBuilder(Schema& schema, const CellReader& reader, bool table_file)
      : schema_(schema), reader_(reader), table_file_(table_file), limit_(table_file ? 10 : 31) {}

  bool too_many() const { return too_many_; }

  // Header cells are placed by reference in both modes; a later cell in the
  // same column names it anew. So only the last cell of each column is
  // named, in a second pass: a row of many cells in few columns costs a
  // name per column, not one per cell.
  void read_header(std::string_view row) {
    std::vector<size_t> last;  // by column: the ordinal of its last cell, 0 for none
    CellCursor cells(row, false);
    ColumnPlacer placer(schema_.base_column);
    for (size_t i = 1; auto cell = cells.next(); ++i) {
      int c = placer.place(*cell);
      if (c < 1 || !grow(c)) continue;
      last.resize(std::max(last.size(), static_cast<size_t>(c)));
      last[static_cast<size_t>(c - 1)] = i;
    }
    std::vector<std::pair<size_t, size_t>> named;  // (ordinal, column), by ordinal
    for (size_t c = 0; c < last.size(); ++c)
      if (last[c]) named.emplace_back(last[c], c);
    std::sort(named.begin(), named.end());
    CellCursor again(row, false);
    auto next = named.begin();
    for (size_t i = 1; next != named.end(); ++i) {
      auto cell = again.next();
      if (!cell) break;
      if (i != next->first) continue;
      header_names_[next->second] = cut_chars(header_name(*cell, reader_, table_file_), limit_);
      ++next;
    }
  }

  // Dense: cell i types column i. Sparse: each cell types the column of its
  // reference; one without a value element makes it M and keeps its flag.
  void read_first_data_row(std::string_view row, bool sparse) {
    CellCursor cells(row, sparse);
    ColumnPlacer placer(schema_.base_column);
    int position = 0;
    while (auto cell = cells.next()) {
      int c = sparse ? placer.place(*cell) : ++position;
      if (c < 1 || !grow(c)) continue;
      size_t i = static_cast<size_t>(c - 1);
      if (sparse && !cell->has_value_element) {
        schema_.columns[i] = {schema_.columns[i].name, ColumnType::kMemo, 4,
                              schema_.columns[i].decimals};
      } else {
        set_starting_type(schema_.columns[i], schema_.open[i], reader_.kind(*cell));
      }
    }
  }

  // Names every column: from its header cell by the clash rule (against the
  // names before it and the MFIELD names after it), else MFIELD and its number.
  void name_columns() {
    const size_t n = schema_.columns.size();
    std::set<std::string> taken;
    schema_.header_names.assign(n, std::string());
    for (size_t i = 0; i < n; ++i)
      if (!header_names_[i]) taken.insert(ascii_lower(mfield_name(i + 1)));
    for (size_t i = 0; i < n; ++i) {
      std::string& name = schema_.columns[i].name;
      if (header_names_[i]) {
        name = unique_name(*header_names_[i], limit_, taken);
        taken.insert(ascii_lower(name));
        schema_.header_names[i] = *header_names_[i];
      } else {
        name = mfield_name(i + 1);
      }
    }
  }

 private:
  // Grows the schema to `c` columns; false (and too_many) beyond the limit.
  bool grow(int c) {
    if (c > kMaxColumns) {
      too_many_ = true;
      return false;
    }
    size_t n = static_cast<size_t>(c);
    if (schema_.columns.size() < n) {
      schema_.columns.resize(n);
      schema_.open.resize(n, true);
      header_names_.resize(n);
    }
    return true;
  }

  Schema& schema_;
  const CellReader& reader_;
  bool table_file_;
  size_t limit_;
  std::vector<std::optional<std::string>> header_names_;
  bool too_many_ = false;
};

}  // namespace

Result<Table> gen_table(Part* sheet_part, int& start_row, Schema& schema, const Lookups& lookups,
                        bool sparse, int header, bool cursor) {
  schema = Schema();
  auto fail = [&](Status error) {
    schema = Schema();
    return error;
  };
  if (!sheet_part) return Status(StatusCode::kPartMissing);
  Part& file = *sheet_part;
  std::string dimension = read_dimension(file);
  int base = letter_number(std::string_view(dimension).substr(0, dimension.find(':')));
  schema.base_column = base > 0 ? base : 1;

  CellReader reader(lookups);
  SchemaBuilder builder(schema, reader, !cursor);
  const int target = start_row < 2 ? 1 : start_row;
  int header_count = 0, data_count = 0, position = 0;
  bool header_done = header <= 0, data_done = false;
  RowReader rows(file);
  bool cut_off = false;
  while (!(header_done && data_done)) {
    auto row = rows.next();
    if (!row) {
      cut_off = !rows.ended_whole();
      break;
    }
    ++position;
    if (!header_done && is_valued(*row, false) && ++header_count == header) {
      builder.read_header(*row);
      header_done = true;
    }
    if (!data_done && is_valued(*row, sparse) && ++data_count == target) {
      builder.read_first_data_row(*row, sparse);
      start_row = position;
      data_done = true;
    }
  }
  // Rows that a damaged part cut short are not what the sheet holds. (The
  // rest of the part is verified by the loader, which reads it all.)
  if (file.state() != Part::State::kOk) return fail(part_error(file));
  if (cut_off) return fail(damaged_part_error(file));
  // A data row whose cells all lie left of the dimension's first column
  // leaves no column to import.
  if (!header_done || !data_done || schema.columns.empty())
    return fail(Status(StatusCode::kImportNothing));
  if (builder.too_many()) return fail(Status(StatusCode::kImportTooManyColumns));
  builder.name_columns();
  schema.stats.assign(schema.columns.size(), ColumnStats());

  return Table(std::string(), table_columns(schema));
}

}  // namespace tallevo::xlsximport
