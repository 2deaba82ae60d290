#include "saga/saga.h"

#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/core/text.h"
#include "platform/xml/xml_table.h"
#include "saga/saga_internal.h"

namespace tallevo {
namespace {

using saga::Chunk;
using saga::ChunkThreads;
using saga::ElementConversion;
using saga::ElementKind;
using saga::first_header_columns;
using saga::line_columns;

// Closes both tables unless the read succeeded.
class TablesGuard {
 public:
  explicit TablesGuard(Workspace& workspace) : workspace_(workspace) {}
  ~TablesGuard() {
    if (!kept_) {
      workspace_.close(kAntetTable);
      workspace_.close(kDetaliiTable);
    }
  }
  TablesGuard(const TablesGuard&) = delete;
  TablesGuard& operator=(const TablesGuard&) = delete;
  void keep() { kept_ = true; }

 private:
  Workspace& workspace_;
  bool kept_ = false;
};

// Reserves rows for a table as the share of the file read so far projects
// them, so that the tables grow in a few steps instead of doubling past
// their need.
class RowForecast {
 public:
  void update(Table& table, uint64_t read, uint64_t total) {
    if (read == 0 || table.row_count() == 0) return;
    auto projected = static_cast<size_t>(static_cast<double>(table.row_count()) *
                                         static_cast<double>(total) / static_cast<double>(read));
    if (projected <= reserved_ && table.column_count() == columns_) return;
    reserved_ = projected + projected / 8;
    columns_ = table.column_count();
    table.reserve_rows(reserved_);
  }

 private:
  size_t reserved_ = 0;
  size_t columns_ = 0;
};

class ExportReader {
 public:
  ExportReader(Table& headers, Table& lines, const SagaReadOptions& options)
      : headers_(headers), lines_(lines), options_(options) {}

  // Reads the export; returns the text of the warning to show, or empty text.
  std::string read(Env& env, const std::string& path);

 private:
  // Numbers the element; returns its ordinal among the elements of its kind.
  size_t count(const saga::Element& element);
  // Converts the element on this thread.
  bool add(const saga::Element& element);
  // Puts the element in the chunk being filled, handing it over when full.
  bool queue(const saga::Element& element);
  // Hands over the chunk being filled, then takes back converted chunks
  // until few enough are in flight. Returns false when one of them failed.
  bool hand_over(size_t keep_in_flight);
  // Moves the chunk's rows into the tables. Returns false, with the message
  // set, when an element of it failed; throws std::bad_alloc when memory ran
  // out converting it.
  bool join(Chunk& chunk);
  size_t header_column(const Column& column);
  // Sets the message for the element's conversion error.
  void fail(ElementKind kind, size_t ordinal, const XmlError& error);
  // The ordinal of the first invoice whose line group does not lie between
  // its header and the next header, or 0 when they alternate.
  size_t first_out_of_order() const;
  // The invoice number of header `k` for messages, or its ordinal.
  std::string invoice_label(size_t k) const;

  Table& headers_;
  Table& lines_;
  const SagaReadOptions& options_;
  ElementConversion conversion_;
  size_t header_count_ = 0;
  size_t group_count_ = 0;
  size_t element_count_ = 0;
  // Where each header and each line group starts, by ordinal.
  std::vector<uint64_t> header_offsets_;
  std::vector<uint64_t> group_offsets_;
  std::string message_;
  // With several threads: the chunk being filled, the threads, and the
  // headers' columns by lower-case name.
  std::unique_ptr<Chunk> chunk_;
  std::unique_ptr<ChunkThreads> threads_;
  std::unordered_map<std::string, size_t> header_columns_;
  size_t line_rows_reserved_ = 0;
};

std::string ExportReader::read(Env& env, const std::string& path) {
  std::unique_ptr<saga::ExportText> text =
      saga::ExportText::open(env, path, options_.piece_bytes, message_);
  if (!text) return message_;
  if (options_.threads > 1) {
    threads_ = std::make_unique<ChunkThreads>(options_.threads, options_.before_conversion);
    if (threads_->thread_count() == 0) threads_.reset();
  }
  saga::ElementScanner scanner;
  saga::ElementScanner::Sink sink;
  if (threads_) {
    chunk_ = std::make_unique<Chunk>();
    sink = [this](const saga::Element& element) { return queue(element); };
  } else {
    sink = [this](const saga::Element& element) { return add(element); };
  }
  RowForecast header_rows, line_rows;
  std::string piece;
  bool last = false;
  while (!last) {
    if (!text->next(piece)) {
      // Every element found before the failure is converted first: a bad one
      // among them is what a read on one thread would have reported.
      if (threads_ && !hand_over(0)) return message_;
      return "Fisierul xml nu poate fi citit: " + path;
    }
    last = text->at_end();
    if (!scanner.feed(piece, last, sink)) return message_;
    header_rows.update(headers_, text->offset(), text->size());
    line_rows.update(lines_, text->offset(), text->size());
  }
  if (threads_ && !hand_over(0)) return message_;
  if (header_count_ == 0) return "Fisierul xml nu contine facturi";
  // Lines are paired with headers by ordinal: with the counts apart, every
  // invoice after the gap would get another invoice's lines.
  if (header_count_ != group_count_)
    return "Fisierul xml are " + std::to_string(header_count_) + " facturi si " +
           std::to_string(group_count_) + " grupuri de linii";
  // With equal counts a header without its lines and a line group without
  // its header would still pair every later invoice with another's lines.
  if (size_t k = first_out_of_order())
    return "Fisierul xml nu este valid: antetele si grupurile de linii nu alterneaza incepand "
           "cu factura " +
           std::to_string(k);
  return "";
}

size_t ExportReader::count(const saga::Element& element) {
  ++element_count_;
  if (element.kind == ElementKind::kHeader) {
    header_offsets_.push_back(element.offset);
    return ++header_count_;
  }
  group_offsets_.push_back(element.offset);
  return ++group_count_;
}

bool ExportReader::add(const saga::Element& element) {
  const size_t ordinal = count(element);
  if (options_.before_conversion) options_.before_conversion(element_count_);
  if (auto error = conversion_.convert(element.kind, element.text, element.open_tag,
                                       element.close_tag, ordinal, headers_, lines_)) {
    fail(element.kind, ordinal, *error);
    return false;
  }
  return true;
}

bool ExportReader::queue(const saga::Element& element) {
  const size_t ordinal = count(element);
  chunk_->elements.push_back({element.kind, ordinal, element_count_, std::string(element.text),
                              element.open_tag, element.close_tag});
  chunk_->bytes += element.text.size();
  if (chunk_->elements.size() < options_.chunk_elements && chunk_->bytes < options_.chunk_bytes)
    return true;
  return hand_over(2 * threads_->thread_count() - 1);
}

bool ExportReader::hand_over(size_t keep_in_flight) {
  if (!chunk_->elements.empty()) {
    threads_->give(std::move(chunk_));
    chunk_ = std::make_unique<Chunk>();
  }
  while (threads_->in_flight() > keep_in_flight)
    if (!join(*threads_->take_oldest())) return false;
  return true;
}

bool ExportReader::join(Chunk& chunk) {
  if (chunk.out_of_memory) throw std::bad_alloc();
  // The chunk's header columns are in the order its own headers named them;
  // the tables' are in the order of the whole file so far.
  const std::vector<Column>& columns = chunk.headers.columns();
  std::vector<size_t> to;
  std::vector<Value> blanks;
  for (const Column& column : columns) {
    to.push_back(header_column(column));
    blanks.push_back(blank_value(column));
  }
  std::vector<std::pair<size_t, Value>> cells;
  for (size_t r = 0; r < chunk.headers.row_count(); ++r) {
    cells.clear();
    for (size_t c = 0; c < columns.size(); ++c) {
      const Value& value = chunk.headers.at(r, c);
      if (c == 0 || !(value == blanks[c])) cells.emplace_back(to[c], value);
    }
    headers_.append_cells(cells);
  }
  chunk.headers.clear_rows();
  // Moving rows reserves room for exactly those rows: growing ahead of it
  // keeps many small chunks from copying the whole table each.
  const size_t rows = lines_.row_count() + chunk.lines.row_count();
  if (rows > line_rows_reserved_) {
    line_rows_reserved_ = rows + rows / 2;
    lines_.reserve_rows(line_rows_reserved_);
  }
  lines_.move_rows_from(chunk.lines);
  if (!chunk.error) return true;
  fail(chunk.failed_kind, chunk.failed_ordinal, *chunk.error);
  return false;
}

size_t ExportReader::header_column(const Column& column) {
  if (header_columns_.empty())
    for (size_t c = 0; c < headers_.column_count(); ++c)
      header_columns_.emplace(ascii_lower(headers_.columns()[c].name), c);
  auto [it, added] = header_columns_.emplace(ascii_lower(column.name), headers_.column_count());
  if (added) headers_.add_column(column);
  return it->second;
}

void ExportReader::fail(ElementKind kind, size_t ordinal, const XmlError& error) {
  if (kind == ElementKind::kHeader) {
    message_ = "Fisierul xml nu este valid: antetul facturii " + std::to_string(ordinal) + ": " +
               error.reason;
  } else if (error.kind == XmlError::Kind::kBadValue) {
    message_ = "Fisierul xml are o valoare invalida in factura " + invoice_label(ordinal) +
               ", campul " + error.field + ": " + error.reason;
  } else {
    message_ = "Fisierul xml nu este valid: liniile facturii " + std::to_string(ordinal) + ": " +
               error.reason;
  }
}

size_t ExportReader::first_out_of_order() const {
  const size_t n = header_offsets_.size();
  for (size_t k = 0; k < n; ++k) {
    if (group_offsets_[k] < header_offsets_[k]) return k + 1;
    if (k + 1 < n && header_offsets_[k + 1] < group_offsets_[k]) return k + 1;
  }
  return 0;
}

std::string ExportReader::invoice_label(size_t k) const {
  std::optional<size_t> column = headers_.column_index("facturanumar");
  if (column && k <= headers_.row_count()) {
    std::string number = display_text(headers_.at(k - 1, *column));
    if (!trim(number).empty()) return std::string(trim(number));
  }
  return "cu numarul de ordine " + std::to_string(k);
}

}  // namespace

bool read_saga_export(Platform& platform, const std::string& path) {
  return read_saga_export_with(platform, path, {});
}

bool read_saga_export_with(Platform& platform, const std::string& path,
                           const SagaReadOptions& options) {
  std::string message;
  try {
    TablesGuard guard(platform.workspace);
    Table& headers = platform.workspace.create(kAntetTable, first_header_columns());
    Table& lines = platform.workspace.create(kDetaliiTable, line_columns());
    ExportReader reader(headers, lines, options);
    message = reader.read(platform.env, path);
    if (message.empty()) {
      guard.keep();
      return true;
    }
  } catch (const std::bad_alloc&) {
    // The guard has closed the tables, which gives back most of what the
    // read took: enough for the message.
    message = "Memorie insuficienta\r\nla citirea fisierului " + path;
  }
  platform.dialogs.message_box(message, Icon::kWarning, kCaption);
  return false;
}

}  // namespace tallevo
