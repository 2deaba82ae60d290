// get_cells: the second pass over the sheet part. Streams the rows from the
// first data row on into the working table, dense (cells by position, the
// types fixed) or sparse (cells by reference, the types widened as the
// values demand), gathering the statistics that narrow the result's types.
//
// Memory holds the working table and the row being read: the part is read
// in blocks and each row is let go once it is loaded.
#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>

#include "platform/executor/executor.h"
#include "platform/text/text.h"
#include "xlsximport/get_cells_internal.h"
#include "xlsximport/materialize.h"

namespace tallevo::xlsximport {
namespace {

// The loader reads the whole part: in blocks of an inflated piece's size,
// so that a block is a copy of one piece, not a search through many.
constexpr size_t kLoadBlockSize = size_t{64} << 10;

// The statistics of a text: its length and its carriage returns.
struct Measure {
  int length = -1, returns = 0;  // length -1: not measured yet
};
Measure measure(std::string_view text) {
  return {static_cast<int>(char_count(text)),
          static_cast<int>(std::count(text.begin(), text.end(), '\r'))};
}

// Where the cells of a row go. Sparse: each cell to the column of its
// reference, `reach` told of every column so reached (its error ends the
// row); dense: cell i to column i of the first `columns`, and while
// `misplaced` is given and empty, the reference of the first of them whose
// column by reference is not i goes there. Then `valued` receives each cell
// whose value is not blank, with its column.
template <class Reach, class Valued>
Status place_cells(std::string_view row, bool sparse, size_t columns, int base_column,
                   Reach&& reach, Valued&& valued, std::string* misplaced = nullptr) {
  CellCursor cells(row, sparse);
  if (!sparse) {
    ColumnPlacer placer(base_column);
    for (size_t i = 0; i < columns; ++i) {
      auto cell = cells.next();
      if (!cell) break;
      if (misplaced && misplaced->empty() && placer.place(*cell) != static_cast<int>(i + 1))
        *misplaced = cell->reference();
      if (!is_blank(cell->value())) valued(i, *cell);
    }
    return Status();
  }
  ColumnPlacer placer(base_column);
  while (auto cell = cells.next()) {
    int c = placer.place(*cell);
    if (c < 1) continue;
    const size_t col = static_cast<size_t>(c - 1);
    if (Status reached = reach(col); !reached.ok()) return reached;
    if (!is_blank(cell->value())) valued(col, *cell);
  }
  return Status();
}

class RowLoader {
 public:
  // `measures` holds an entry for each shared-string item; those not
  // measured yet are measured when first stored.
  RowLoader(WorkingTable& table, Schema& schema, const CellReader& reader, const Lookups& lookups,
            std::vector<Measure>& measures, char point)
      : table_(table),
        schema_(schema),
        reader_(reader),
        strings_(lookups.strings),
        measures_(measures),
        point_(point) {}

  // The record that the cells given next go to.
  void set_row(size_t row) { row_ = row; }

  // Cell i gives column i, converted by the column's type; extra cells are
  // not read. While `misplaced` is empty, a cell out of its place by its
  // reference puts the reference there.
  void load_dense(std::string_view row, std::string& misplaced) {
    row_ = table_.add_rows(1);
    (void)place_cells(
        row, false, schema_.columns.size(), schema_.base_column, [](size_t) { return Status(); },
        [&](size_t col, const Cell& cell) { load_dense_cell(col, cell); }, &misplaced);
  }

  // Each cell goes to the column of its reference, widening the schema and
  // adjusting the column's type first. The error when a cell lies past the
  // widest schema allowed.
  [[nodiscard]] Status load_sparse(std::string_view row) {
    row_ = table_.add_rows(1);
    return place_cells(
        row, true, 0, schema_.base_column,
        [&](size_t col) { return col < schema_.columns.size() ? Status() : table_.widen(col + 1); },
        [&](size_t col, const Cell& cell) { load_sparse_cell(col, cell, reader_.kind(cell)); });
  }

  // A cell with a value, of column `col` in dense mode.
  void load_dense_cell(size_t col, const Cell& cell) {
    if (schema_.columns[col].type == ColumnType::kMemo) {
      store_cell_text(col, cell);
    } else {
      store_value(col, cell.value());
    }
  }
  // A cell with a value of `kind`, of column `col` in sparse mode.
  void load_sparse_cell(size_t col, const Cell& cell, CellKind kind) {
    apply_lattice(table_, schema_, col, kind);
    store_sparse(col, cell, kind);
  }

 private:
  // A text column stores dates, date-times and logicals in their text forms.
  void store_sparse(size_t col, const Cell& cell, CellKind kind) {
    std::string_view value = cell.value();
    if (schema_.columns[col].type != ColumnType::kMemo) {
      store_value(col, value);
    } else if (kind == CellKind::kDate) {
      store_text(col, format_date(reader_.date(value)));
    } else if (kind == CellKind::kTime) {
      store_text(col, format_datetime(reader_.datetime(value)));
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
      table_.store_shared(row_, col, *item);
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
        table_.store(row_, col, reader_.date(value));
        break;
      case ColumnType::kDateTime:
        table_.store(row_, col, reader_.datetime(value));
        break;
      case ColumnType::kLogical:
        table_.store(row_, col, value == "1");
        break;
      default:
        break;
    }
  }

  void note(size_t col, Measure m) {
    ColumnStats& s = schema_.stats[col];
    s.length = std::max(s.length, m.length);
    s.second = std::max(s.second, m.returns);
  }

  void store_text(size_t col, std::string text) {
    note(col, measure(text));
    table_.store(row_, col, std::move(text));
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
    table_.store_number(row_, col, n.value, std::move(n.exact));
  }

  WorkingTable& table_;
  Schema& schema_;
  const CellReader& reader_;
  const std::vector<std::string>& strings_;
  std::vector<Measure>& measures_;  // by shared-string item
  char point_;
  size_t row_ = 0;
};

// A valued cell of a piece, as the loader needs it again: its row in the
// piece, its kind (sparse mode), its value text in the piece's values and
// the type attributes that tell how a text column stores it.
struct PieceCell {
  enum Flags : uint8_t { kRuns = 1, kBoolean = 2, kShared = 4, kStr = 8 };
  uint32_t row;
  uint32_t offset, length;
  CellKind kind;
  uint8_t flags;
};

// Rows of the sheet read one after another and loaded on the threads: the
// rows' bytes, then their cells by column.
struct alignas(64) Piece {
  std::string text;
  std::vector<size_t> ends;  // where each row's bytes end in `text`
  std::vector<std::vector<PieceCell>> columns;
  std::string values;
  size_t rows = 0;
  std::atomic<bool> done{false};  // set once the cells have been read
  // The columns that the rows reach: past kMaxColumns at the first cell
  // beyond it, after which the piece was not read further.
  size_t widest = 0;
  // Dense: the reference of the piece's first cell out of its place.
  std::string misplaced;

  // Reads the cells of every row, and lets the bytes go.
  void read(const CellReader& reader, bool sparse, size_t dense_columns, int base_column) {
    size_t from = 0;
    for (size_t end : ends) {
      const std::string_view row = std::string_view(text).substr(from, end - from);
      from = end;
      const uint32_t r = static_cast<uint32_t>(rows++);
      Status placed = place_cells(
          row, sparse, dense_columns, base_column,
          [&](size_t col) {
            widest = std::max(widest, col + 1);
            return widest > static_cast<size_t>(kMaxColumns)
                       ? Status(StatusCode::kImportTooManyColumns)
                       : Status();
          },
          [&](size_t col, const Cell& cell) {
            add(r, col, cell, sparse ? reader.kind(cell) : CellKind::kUnclassified);
          },
          &misplaced);
      if (!placed.ok()) break;
    }
    std::string().swap(text);
    std::vector<size_t>().swap(ends);
    done.store(true, std::memory_order_release);
  }

  // The cell as the loader takes it.
  Cell cell(const PieceCell& c) const {
    Cell cell;
    const std::string_view value = std::string_view(values).substr(c.offset, c.length);
    cell.text = value;
    if (c.flags & PieceCell::kRuns) {
      cell.runs = value;
    } else {
      cell.v = value;
    }
    cell.has_value_element = true;
    cell.attributes_known = true;
    cell.t_boolean = c.flags & PieceCell::kBoolean;
    cell.t_shared = c.flags & PieceCell::kShared;
    cell.t_str = c.flags & PieceCell::kStr;
    return cell;
  }

 private:
  void add(uint32_t row, size_t col, const Cell& cell, CellKind kind) {
    if (col >= columns.size()) columns.resize(col + 1);
    const TypeAttributes type = type_attributes(cell);
    const std::string_view value = cell.value();
    uint8_t flags = (cell.runs ? PieceCell::kRuns : 0) | (type.boolean ? PieceCell::kBoolean : 0) |
                    (type.shared ? PieceCell::kShared : 0) | (type.str ? PieceCell::kStr : 0);
    columns[col].push_back(PieceCell{row, static_cast<uint32_t>(values.size()),
                                     static_cast<uint32_t>(value.size()), kind, flags});
    values += value;
  }
};

// The records to make room for, from the size of the part and of the first
// row loaded: rows of its size would fill the part this many times; no
// cell takes fewer than 8 bytes of it.
size_t expected_rows(const Part& file, size_t first_row_size, size_t columns) {
  const uint64_t size = file.size();
  const uint64_t estimate = size / (first_row_size + 1) + 16;
  const uint64_t most = size / 8 / std::max<size_t>(1, columns);
  return static_cast<size_t>(std::min(estimate, most));
}

// Loads the rows as load_rows() does, on `executor`: the calling thread
// reads the rows into pieces of about `piece_size` bytes, the executor's
// tasks read each piece's cells by column. Whenever the columns are
// done with the pieces before, the pieces read since are loaded, each
// column on a thread (columns change type independently of one another),
// into records made for them beforehand.
Status load_pieces(Part& file, WorkingTable& table, const Lookups& lookups, Schema& schema,
                   int start_row, bool sparse, char point, Executor& executor, size_t piece_size,
                   std::string& misplaced) {
  const CellReader reader(lookups);
  const size_t dense_columns = schema.columns.size();
  const int base_column = schema.base_column;
  std::deque<Piece> pieces;
  // Measured before any column is loaded, so that the loaders only read them.
  std::vector<Measure> measures(lookups.strings.size());
  size_t loaded = 0;               // pieces handed to the columns
  std::atomic<size_t> loading{0};  // columns still loading them
  size_t first_row_size = 0;
  Status failed;  // a row past the widest schema allowed: nothing more is loaded
  // After all that its tasks use, so that it joins them first, also when
  // memory runs out.
  TaskGroup pool(executor);
  const size_t pending = 2 * std::max<size_t>(1, executor.workers());
  for_ranges(&executor, measures.size(), [&](size_t, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) measures[i] = measure(lookups.strings[i]);
  });

  auto load_read = [&] {
    if (loading.load(std::memory_order_acquire) != 0 || !failed.ok()) return;
    size_t end = loaded, rows_now = 0, widest = 0;
    for (; end < pieces.size() && pieces[end].done.load(std::memory_order_acquire); ++end) {
      rows_now += pieces[end].rows;
      widest = std::max(widest, pieces[end].widest);
    }
    if (end == loaded) return;
    if (sparse && widest > schema.columns.size()) {
      failed = table.widen(widest);
      if (!failed.ok()) return;
    }
    if (loaded == 0) table.reserve(expected_rows(file, first_row_size, schema.columns.size()));
    const size_t first = table.add_rows(rows_now);
    // The reading thread adds pieces meanwhile: the columns take theirs
    // by address.
    auto round = std::make_shared<std::vector<Piece*>>();
    for (size_t i = loaded; i < end; ++i) round->push_back(&pieces[i]);
    loading.store(schema.columns.size(), std::memory_order_relaxed);
    for (size_t col = 0; col < schema.columns.size(); ++col) {
      pool.run([&, col, round, first] {
        struct Done {
          std::atomic<size_t>& loading;
          ~Done() { loading.fetch_sub(1, std::memory_order_release); }
        } done{loading};
        RowLoader loader(table, schema, reader, lookups, measures, point);
        size_t row = first;
        for (Piece* each : *round) {
          Piece& piece = *each;
          if (col < piece.columns.size()) {
            for (const PieceCell& c : piece.columns[col]) {
              loader.set_row(row + c.row);
              if (sparse) {
                loader.load_sparse_cell(col, piece.cell(c), c.kind);
              } else {
                loader.load_dense_cell(col, piece.cell(c));
              }
            }
            std::vector<PieceCell>().swap(piece.columns[col]);
          }
          row += piece.rows;
        }
      });
    }
    loaded = end;
  };

  Piece* filling = nullptr;
  auto hand_over = [&] {
    pool.run([&, piece = filling] { piece->read(reader, sparse, dense_columns, base_column); });
    filling = nullptr;
    load_read();
    pool.wait_below(pending);
  };
  RowReader rows(file, kLoadBlockSize);
  for (int position = 1;; ++position) {
    auto row = rows.next();
    if (!row) break;
    if (position < start_row) continue;
    if (!filling) {
      if (pieces.empty()) first_row_size = row->size();
      filling = &pieces.emplace_back();
      filling->text.reserve(piece_size + (piece_size >> 2));
    }
    filling->text += *row;
    filling->ends.push_back(filling->text.size());
    // An empty row counts as a byte, so that a piece of them ends too.
    if (filling->text.size() + filling->ends.size() >= piece_size) hand_over();
  }
  if (filling) hand_over();
  // The rows are kept only when the whole part was read and verified.
  const Part::State state = file.finish();
  pool.wait();
  load_read();
  pool.wait();
  for (const Piece& piece : pieces) {
    if (piece.misplaced.empty()) continue;
    misplaced = piece.misplaced;
    break;
  }
  if (!failed.ok()) return failed;
  if (state != Part::State::kOk) return part_error(file);
  if (!rows.ended_whole()) return damaged_part_error(file);
  return Status();
}

// Loads the rows from row element `start_row` on, on `executor` (pieces of
// about `piece_size` bytes on several threads); dense, the reference of the first cell
// out of its place goes to `misplaced`. The error when a row reached past
// the widest schema allowed or the part failed.
Status load_rows(Part* sheet_part, WorkingTable& table, const Lookups& lookups, Schema& schema,
                 int start_row, bool sparse, char point, Executor* executor, size_t piece_size,
                 std::vector<Status>& notices, std::string& misplaced) {
  if (!sheet_part) {
    notices.push_back(Status(StatusCode::kPartMissing));
    return Status();
  }
  Part& file = *sheet_part;
  if (executor && executor->threads() > 1)
    return load_pieces(file, table, lookups, schema, start_row, sparse, point, *executor,
                       piece_size, misplaced);
  CellReader reader(lookups);
  std::vector<Measure> measures(lookups.strings.size());
  RowLoader loader(table, schema, reader, lookups, measures, point);
  RowReader rows(file, kLoadBlockSize);
  bool reserved = false;
  for (int position = 1;; ++position) {
    auto row = rows.next();
    if (!row) break;
    if (position < start_row) continue;
    if (!reserved) {
      table.reserve(expected_rows(file, row->size(), schema.columns.size()));
      reserved = true;
    }
    if (!sparse) {
      loader.load_dense(*row, misplaced);
    } else if (Status loaded = loader.load_sparse(*row); !loaded.ok()) {
      return loaded;
    }
  }
  // The rows are kept only when the whole part was read and verified.
  if (file.finish() != Part::State::kOk) return part_error(file);
  if (!rows.ended_whole()) return damaged_part_error(file);
  return Status();
}

}  // namespace

Result<ImportedTable> get_cells(Env& env, const Settings& settings, Part* sheet_part, Table working,
                                const Lookups& lookups, Schema& schema, int start_row,
                                const ImportRequest& request, std::vector<Status>& notices) {
  const std::string result = result_name(request);
  if (schema.stats.size() != schema.columns.size()) schema.stats.resize(schema.columns.size());
  WorkingTable table(working, schema, request.in_memory ? 31 : 10);
  std::string misplaced;
  Status loaded = load_rows(sheet_part, table, lookups, schema, start_row, request.sparse,
                            settings.decimal_point, request.executor, request.row_piece_size,
                            notices, misplaced);
  if (!loaded.ok()) return loaded;
  Result<ImportedTable> made =
      materialize(env, settings, std::move(working), table.take_exact(), table.take_texts(), schema,
                  result, request.in_memory, notices, request.executor);
  if (made.ok()) made->misplaced_cell = std::move(misplaced);
  return made;
}

}  // namespace tallevo::xlsximport
