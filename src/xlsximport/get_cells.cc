// get_cells: the second pass over the sheet part. Streams the rows from the
// first data row on into the working table, dense (cells by position, the
// types fixed) or sparse (cells by reference, the types widened as the
// values demand), gathering the statistics that narrow the result's types.
//
// Memory holds the working table and the row being read: the part is read
// in blocks and each row is let go once it is loaded.
#include <algorithm>

#include "platform/core/text.h"
#include "xlsximport/get_cells_internal.h"
#include "xlsximport/materialize.h"

namespace tallevo::xlsximport {
namespace {

// The loader reads the whole part: in blocks of an inflated piece's size,
// so that a block is a copy of one piece, not a search through many.
constexpr size_t kLoadBlockSize = size_t{64} << 10;

class RowLoader {
 public:
  RowLoader(WorkingTable& table, Schema& schema, const CellReader& reader, const Lookups& lookups,
            char point)
      : table_(table),
        schema_(schema),
        reader_(reader),
        strings_(lookups.strings),
        measures_(lookups.strings.size(), Measure{-1, 0}),
        point_(point) {}

  // Cell i gives column i, converted by the column's type; extra cells are
  // not read.
  void load_dense(std::string_view row) {
    table_.begin_row();
    CellCursor cells(row, false);
    for (size_t i = 0; i < schema_.columns.size(); ++i) {
      auto cell = cells.next();
      if (!cell) break;
      if (is_blank(cell->value())) continue;
      if (schema_.columns[i].type == ColumnType::kMemo) {
        store_cell_text(i, *cell);
      } else {
        store_value(i, cell->value());
      }
    }
  }

  // Each cell goes to the column of its reference, widening the schema and
  // adjusting the column's type first. The error when a cell lies past the
  // widest schema allowed.
  [[nodiscard]] Status load_sparse(std::string_view row) {
    table_.begin_row();
    CellCursor cells(row, true);
    ColumnPlacer placer(schema_.base_column);
    while (auto cell = cells.next()) {
      int c = placer.place(*cell);
      if (c < 1) continue;
      size_t col = static_cast<size_t>(c - 1);
      if (col >= schema_.columns.size()) {
        Status widened = table_.widen(col + 1);
        if (!widened.ok()) return widened;
      }
      if (is_blank(cell->value())) continue;
      CellKind kind = reader_.kind(*cell);
      apply_lattice(table_, schema_, col, kind);
      store_sparse(col, *cell, kind);
    }
    return Status();
  }

 private:
  // A text column stores dates, date-times and logicals in their text forms.
  void store_sparse(size_t col, const Cell& cell, CellKind kind) {
    std::string_view value = cell.value();
    if (schema_.columns[col].type != ColumnType::kMemo) {
      store_value(col, value);
    } else if (kind == CellKind::kDate) {
      store_text(col, format_date(serial_date(numeric_value(value))));
    } else if (kind == CellKind::kTime) {
      store_text(col, format_datetime(serial_datetime(numeric_value(value))));
    } else if (kind == CellKind::kBoolean) {
      store_text(col, value == "1" ? ".T." : ".F.");
    } else {
      store_cell_text(col, cell);
    }
  }

  // The text of a text cell: a shared string is kept as the item itself,
  // and measured once, however many cells refer to it.
  void store_cell_text(size_t col, const Cell& cell) {
    if (const std::string* item = reader_.shared_item(cell)) {
      Measure& m = measures_[static_cast<size_t>(item - strings_.data())];
      if (m.length < 0) m = measure(*item);
      note(col, m);
      table_.store_shared(col, *item);
    } else {
      store_text(col, reader_.text(cell));
    }
  }

  // A value text into a B, D, T or L column.
  void store_value(size_t col, std::string_view value) {
    switch (schema_.columns[col].type) {
      case ColumnType::kDouble:
        store_number(col, value);
        break;
      case ColumnType::kDate:
        table_.store(col, serial_date(numeric_value(value)));
        break;
      case ColumnType::kDateTime:
        table_.store(col, serial_datetime(numeric_value(value)));
        break;
      case ColumnType::kLogical:
        table_.store(col, value == "1");
        break;
      default:
        break;
    }
  }

  // The statistics of a text: its length and its carriage returns.
  struct Measure {
    int length, returns;
  };
  static Measure measure(std::string_view text) {
    return {static_cast<int>(char_count(text)),
            static_cast<int>(std::count(text.begin(), text.end(), '\r'))};
  }
  void note(size_t col, Measure m) {
    ColumnStats& s = schema_.stats[col];
    s.length = std::max(s.length, m.length);
    s.second = std::max(s.second, m.returns);
  }

  void store_text(size_t col, std::string text) {
    note(col, measure(text));
    table_.store(col, std::move(text));
  }

  void store_number(size_t col, std::string_view raw) {
    ColumnStats& s = schema_.stats[col];
    std::string_view trimmed = trim(raw);
    s.length = std::max(s.length, static_cast<int>(char_count(trimmed)));
    size_t point = trimmed.find(point_);
    if (point != std::string_view::npos)
      s.second = std::max(s.second, static_cast<int>(char_count(trimmed.substr(point + 1))));
    LeadingNumber n = leading_number(raw);
    s.integer_chars = std::max(s.integer_chars, n.integer_chars);
    s.plain = s.plain && n.plain;
    table_.store_number(col, n.value, std::move(n.exact));
  }

  WorkingTable& table_;
  Schema& schema_;
  const CellReader& reader_;
  const std::vector<std::string>& strings_;
  std::vector<Measure> measures_;  // by shared-string item; length -1 until measured
  char point_;
};

// Loads the rows from row element `start_row` on. The error when a row
// reached past the widest schema allowed or the part failed.
Status load_rows(Part* sheet_part, WorkingTable& table, const Lookups& lookups, Schema& schema,
                 int start_row, bool sparse, char point, std::vector<Error>& notices) {
  if (!sheet_part) {
    notices.push_back(stop_error("Eroare la deschiderea", "Error"));
    return Status();
  }
  Part& file = *sheet_part;
  CellReader reader(lookups);
  RowLoader loader(table, schema, reader, lookups, point);
  RowReader rows(file, kLoadBlockSize);
  bool reserved = false;
  for (int position = 1;; ++position) {
    auto row = rows.next();
    if (!row) break;
    if (position < start_row) continue;
    if (!reserved) {
      // Rows of the size of the first one would fill the part this many
      // times; no cell takes fewer than 8 bytes of it.
      const uint64_t size = file.size();
      const uint64_t estimate = size / (row->size() + 1) + 16;
      const uint64_t most = size / 8 / std::max<size_t>(1, schema.columns.size());
      table.reserve(static_cast<size_t>(std::min(estimate, most)));
      reserved = true;
    }
    if (!sparse) {
      loader.load_dense(*row);
    } else if (Status loaded = loader.load_sparse(*row); !loaded.ok()) {
      return loaded;
    }
  }
  // The rows are kept only when the whole part was read and verified.
  if (file.finish() != Part::State::kOk) return part_error(file);
  return Status();
}

}  // namespace

Result<ImportedTable> get_cells(Env& env, const Settings& settings, Part* sheet_part, Table working,
                                const Lookups& lookups, Schema& schema, int start_row,
                                const ImportRequest& request, std::vector<Error>& notices) {
  const std::string result = result_name(request);
  if (schema.stats.size() != schema.columns.size()) schema.stats.resize(schema.columns.size());
  WorkingTable table(working, schema, request.in_memory ? 31 : 10);
  Status loaded = load_rows(sheet_part, table, lookups, schema, start_row, request.sparse,
                            settings.decimal_point, notices);
  if (!loaded.ok()) return loaded.error();
  return materialize(env, settings, std::move(working), table.exact(), table.texts(), schema,
                     result, request.in_memory);
}

}  // namespace tallevo::xlsximport
