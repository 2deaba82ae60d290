/*
 * Turns the header and line-group elements of an export into rows of two tables, in file order.
 * Without a pipeline, each element is converted to records, written and forgotten before the next
 * one is taken. With one, elements are gathered into chunks whose rows are built on other threads,
 * and two writing stages, one per table, move them to the ends of the shared tables. Every row
 * carries its element's ordinal in its first column, which is what ties lines to their header. The
 * first failure stops everything and is repeated by later calls.
 */
#include <algorithm>
#include <new>
#include <span>
#include <tuple>

#include "saga/saga_internal.h"

namespace tallevo::saga {
namespace {

Column int_column(const char* name) { return {name, ColumnType::kInteger, 4, 0}; }
Column text_column(const char* name, int width) { return {name, ColumnType::kChar, width, 0}; }
Column number_column(const char* name, int width, int decimals) {
  return {name, ColumnType::kNumeric, width, decimals};
}

// The thirteen line fields, as the type description declares them and as
// cDetalii holds them after its first column.
const std::vector<Column>& line_fields() {
  // Built once, on first use, and then only read, so that threads making a conversion of their own
  // can share it.
  static const std::vector<Column> kFields = {
      number_column("cantitate", 10, 3),
      text_column("codarticolclient", 20),
      text_column("codarticolfurnizor", 20),
      text_column("codbare", 20),
      text_column("descriere", 100),
      text_column("gestiune", 20),
      text_column("informatiisuplimentare", 100),
      int_column("linienrcrt"),
      number_column("pret", 20, 4),
      number_column("proctva", 5, 2),
      text_column("um", 10),
      number_column("valoare", 20, 4),
      number_column("tva", 20, 4),
  };
  return kFields;
}

}  // namespace

std::vector<Column> first_header_columns() { return {int_column("nantet")}; }
// The ordinal must stay the first column: the writer fills it by position, as column 0, and the
// thirteen fields follow in the order of the type description.
std::vector<Column> line_columns() {
  std::vector<Column> columns = {int_column("nantet")};
  columns.insert(columns.end(), line_fields().begin(), line_fields().end());
  return columns;
}

// The element list goes together with the records, because each `end` in it is a position in those
// records.
void ConvertedElements::clear_records() {
  headers.clear_records();
  lines.clear_records();
  elements.clear();
}

void ConvertedElements::clear() {
  headers.clear();
  lines.clear();
  elements.clear();
}

ElementConversion::ElementConversion(bool plain) : line_conversion_(line_fields()) {
  header_conversion_.set_plain_reading(plain);
  line_conversion_.set_plain_reading(plain);
}

Status ElementConversion::convert(ElementKind kind, std::string_view text, size_t open_tag,
                                  size_t close_tag, size_t ordinal, ConvertedElements& into) {
  Status error;
  XmlRecords& records = kind == ElementKind::kHeader ? into.headers : into.lines;
  if (kind == ElementKind::kHeader) {
    error = header_conversion_.read({"<antete>", text, "</antete>"}, records);
  } else {
    // The group's own tags are replaced by lower-case ones, so that they need
    // not agree in letter case in the file and its attributes do not reach
    // the conversion, which types the fields as the line columns.
    std::string_view inner = text.substr(open_tag, text.size() - open_tag - close_tag);
    error = line_conversion_.read({"<continut>", inner, "</continut>"}, records);
  }
  // The size after the read marks where this element's records end. Line groups of 3 and 2 records
  // get ends 3 and 5; a group that adds none repeats the end before it.
  if (error.ok()) into.elements.push_back({kind, ordinal, records.size()});
  return error;
}

void ElementWriter::write(ConvertedElements& converted) {
  // Headers and lines alternate in the element list but their records lie in separate lists, so
  // each kind keeps its own start. With ends 3 and 5, the groups take records [0, 3) and [3, 5).
  size_t header_from = 0, line_from = 0;
  for (const ConvertedElements::Converted& e : converted.elements) {
    const std::pair<size_t, Value> nantet[] = {{0, static_cast<int32_t>(e.ordinal)}};
    if (e.kind == ElementKind::kHeader) {
      headers_.append(converted.headers, header_from, e.end, nantet);
      header_from = e.end;
    } else {
      lines_.append(converted.lines, line_from, e.end, nantet);
      line_from = e.end;
    }
  }
  converted.clear_records();
}

// Only the header columns need a map by name, since they depend on the fields met; the line
// columns are the same in every table.
RowMover::RowMover(Table& headers, Table& lines) : headers_(headers), lines_(lines) {
  for (size_t c = 0; c < headers.column_count(); ++c)
    header_columns_.emplace(headers.columns()[c].name, c);
}

void RowMover::move_lines(Table& lines) { lines_.move_rows_from(lines); }

void RowMover::move_headers(Table& headers) {
  const size_t n = headers.row_count();
  if (n == 0) return;
  std::vector<size_t> columns(headers.column_count());
  for (size_t c = 0; c < columns.size(); ++c) {
    const Column& column = headers.columns()[c];
    // The column count, taken before the column is added, is the index it will get. If the reader
    // has nantet, a, b and the chunk nantet, b, c, the chunk's columns map to 0, 2, 3, and c is
    // added as the reader's fourth.
    auto [it, added] = header_columns_.emplace(column.name, headers_.column_count());
    if (added) headers_.add_column(column);
    columns[c] = it->second;
  }
  const size_t first = headers_.append_blanks(n);
  // The list of row numbers only grows and is kept between chunks, so a chunk no larger than an
  // earlier one adds nothing here.
  for (size_t r = rows_.size(); r < n; ++r) rows_.push_back(r);
  const std::span<const size_t> rows(rows_);
  for (size_t c = 0; c < columns.size(); ++c) {
    // The rows appended are blank: a field that few headers have is copied
    // only from its first text to its last.
    size_t lo = 0, hi = n;
    if (headers.columns()[c].type == ColumnType::kMemo) {
      // Only the rows that the column holds may have a text: a field of a
      // single header is looked for in its row alone.
      std::tie(lo, hi) = headers.held_rows(c);
      // The held range is cut to the table's rows so that the loops and the subspan below stay
      // within them. If only row 40 has text, the range shrinks to [40, 41) and one cell is
      // copied; a column with no text ends with lo equal to hi and is skipped.
      hi = std::min(hi, n);
      lo = std::min(lo, hi);
      while (lo < hi && headers.text(lo, c).empty()) ++lo;
      while (hi > lo && headers.text(hi - 1, c).empty()) --hi;
    }
    if (lo < hi)
      headers_.gather_column(columns[c], first + lo, headers, c, rows.subspan(lo, hi - lo));
  }
  headers.clear_rows();
}

void RowForecast::update(Table& table, size_t rows, uint64_t read, uint64_t total) {
  if (read == 0 || rows == 0) return;
  // Computed in floating point, as the product of rows and file size could overflow an integer.
  // With 1000 rows after a tenth of the file, 10000 are projected and 11250 reserved; later
  // projections up to 11250 then change nothing.
  auto projected = static_cast<size_t>(static_cast<double>(rows) * static_cast<double>(total) /
                                       static_cast<double>(read));
  // A table that has gained a column is reserved again even when the projection has not grown,
  // because the earlier reservation did not cover that column.
  if (projected <= reserved_ && table.column_count() == columns_) return;
  reserved_ = projected + projected / 8;
  columns_ = table.column_count();
  table.reserve_rows(reserved_);
}

ElementsToTables::ElementsToTables(Table& headers, Table& lines, const SagaReadOptions& options)
    : options_(options),
      headers_(headers),
      writer_(headers, lines),
      mover_(headers, lines),
      conversion_(options.plain_elements) {}

// Defined here because the chunk and the pipeline are incomplete types where the class is
// declared. The pipeline is declared after the members its writing stages use, so it goes, and
// waits for its tasks, before they do.
ElementsToTables::~ElementsToTables() = default;

Status ElementsToTables::add(const Element& element, size_t ordinal, size_t number) {
  if (stopped_) return failed();
  ++given_[static_cast<size_t>(element.kind)];
  if (!pipeline_tried_) {
    pipeline_tried_ = true;
    if (options_.executor && options_.executor->workers() > 0)
      pipeline_ = std::make_unique<ChunkPipeline>(
          *options_.executor, options_.before_conversion, options_.plain_elements,
          [this](Chunk& chunk, ElementKind kind) { return write(chunk, kind); });
  }
  if (!pipeline_) {
    if (options_.before_conversion) options_.before_conversion(number);
    if (Status error = conversion_.convert(element.kind, element.text, element.open_tag,
                                           element.close_tag, ordinal, converted_);
        !error.ok()) {
      // Nothing needs undoing: the elements before this one are already in the tables, and a
      // failed conversion leaves `converted_` as it was.
      failure_ = Failure{element.kind, ordinal, std::move(error)};
      stopped_ = true;
      return failed();
    }
    write(converted_);
    return Status();
  }
  if (!chunk_) chunk_ = pipeline_->spare();
  const char* in_piece = nullptr;
  if (element.piece) {
    // The piece is held rather than the element's text copied.
    if (chunk_->pieces.empty() || chunk_->pieces.back() != element.piece)
      chunk_->pieces.push_back(element.piece);
    in_piece = element.text.data();
  }
  // The start in the chunk's text is taken before the text is appended below, so the order of
  // these two steps matters. It is kept as an offset because appending may move the buffer,
  // whereas a held piece stays put and can be pointed into.
  chunk_->elements.push_back({element.kind, ordinal, number, in_piece, chunk_->text.size(),
                              element.text.size(), element.open_tag, element.close_tag});
  if (!in_piece) chunk_->text.append(element.text);
  // Texts that lie in held pieces count as well, so the byte limit bounds a chunk whether or not
  // its texts were copied.
  chunk_->bytes += element.text.size();
  if (chunk_->elements.size() < options_.chunk_elements && chunk_->bytes < options_.chunk_bytes)
    return Status();
  // One chunk fewer than two a thread may remain, which leaves room for the one filled next: with
  // 4 threads, up to 7 are unwritten while the eighth is filled.
  return hand_over(2 * pipeline_->threads() - 1) ? Status() : failed();
}

Status ElementsToTables::finish() {
  if (stopped_) return failed();
  return !pipeline_ || hand_over(0) ? Status() : failed();
}

Status ElementsToTables::failed() const {
  const Failure& f = *failure_;
  const StatusContext& e = f.error.context();
  if (f.kind == ElementKind::kHeader)
    return Status(StatusCode::kSagaBadHeader, {.detail = e.detail, .row = f.ordinal});
  // The group's ordinal also finds its header, as the k-th group belongs to the k-th header. The
  // number stays empty when that header is not in the table. In the pipeline the table can be read
  // here because the writing has already settled.
  if (f.error.code() == StatusCode::kXmlBadValue)
    return Status(StatusCode::kSagaBadValue, {.field = e.field,
                                              .value = invoice_number(headers_, f.ordinal),
                                              .detail = e.detail,
                                              .row = f.ordinal});
  return Status(StatusCode::kSagaBadLines, {.detail = e.detail, .row = f.ordinal});
}

std::string invoice_number(const Table& headers, size_t k) {
  std::optional<size_t> column = headers.column_index("facturanumar");
  if (!column || k > headers.row_count()) return "";
  return std::string(trim(display_text(headers.at(k - 1, *column))));
}

void ElementsToTables::forecast(uint64_t read, uint64_t total) {
  if (!pipeline_) {
    for (ElementKind kind : {ElementKind::kHeader, ElementKind::kLines})
      forecast(kind, given_, read, total);
    return;
  }
  // The writing stages forecast from the figures of the last call, which
  // go with each chunk handed over after it.
  std::copy(std::begin(given_), std::end(given_), forecast_given_);
  // While the pipeline runs, the tables belong to its writing stages, so this thread only notes
  // the figures and reserves nothing itself.
  read_ = read;
  total_ = total;
}

bool ElementsToTables::hand_over(size_t unwritten) {
  if (chunk_ && !chunk_->elements.empty()) {
    // The counts saved with `read_` are used, not `given_`, which may already include elements
    // found past those bytes and would make the projection too high.
    std::copy(std::begin(forecast_given_), std::end(forecast_given_), chunk_->given);
    chunk_->read = read_;
    chunk_->total = total_;
    pipeline_->give(std::move(chunk_));
  }
  if (pipeline_->wait_written(unwritten)) return true;
  // The writing stages have stopped, and left what stopped them.
  stopped_ = true;
  // Checked before returning false, because the callers answer false with failed(), which needs a
  // noted failure that a lack of memory does not leave.
  if (out_of_memory_[0] || out_of_memory_[1] || pipeline_->out_of_memory()) throw std::bad_alloc();
  return false;
}

// The stages of the two kinds may run this at the same time without a lock: each touches only its
// own table and the array entries of its own kind, and `failure_` is set by the header stage
// alone.
bool ElementsToTables::write(Chunk& chunk, ElementKind kind) {
  const size_t k = static_cast<size_t>(kind);
  try {
    // Memory that ran out during conversion takes the same way out as memory running out below,
    // before any row of the chunk is moved.
    if (chunk.out_of_memory) throw std::bad_alloc();
    written_[k] += chunk.converted_count[k];
    if (kind == ElementKind::kHeader) {
      mover_.move_headers(chunk.headers);
    } else {
      mover_.move_lines(chunk.lines);
    }
    forecast(kind, chunk.given, chunk.read, chunk.total);
    // Tested only after the rows are moved, so that the elements before the failed one still reach
    // the tables.
    if (!chunk.failure) return true;
    // The chunk is read by both writing stages: the failure is copied, once.
    if (kind == ElementKind::kHeader) failure_ = chunk.failure;
    return false;
  } catch (const std::bad_alloc&) {
    out_of_memory_[k] = true;
    return false;
  }
}

void ElementsToTables::write(ConvertedElements& converted) {
  for (const ConvertedElements::Converted& e : converted.elements)
    ++written_[static_cast<size_t>(e.kind)];
  writer_.write(converted);
}

void ElementsToTables::forecast(ElementKind kind, const size_t (&given)[2], uint64_t read,
                                uint64_t total) {
  // The elements found and not yet in the tables, or already in them but
  // found past `read`, are counted with as many rows as those written have
  // had on average.
  const size_t k = static_cast<size_t>(kind);
  // Without a written element there is no average to go by, and the division below would be by
  // zero.
  if (written_[k] == 0) return;
  Table& table = writer_.table(kind);
  // If 200 groups written gave 600 rows and 500 have been found, 1500 rows are assumed for the
  // part read, which the update then scales to the whole file.
  const double rows = static_cast<double>(table.row_count()) * static_cast<double>(given[k]) /
                      static_cast<double>(written_[k]);
  forecasts_[k].update(table, static_cast<size_t>(rows), read, total);
}

}  // namespace tallevo::saga
