#include "saga/saga.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "saga/saga_internal.h"

namespace tallevo {
namespace {

using saga::ElementKind;
using saga::ElementsToTables;
using saga::first_header_columns;
using saga::line_columns;

class ExportReader {
 public:
  explicit ExportReader(const SagaReadOptions& options)
      : options_(options), conversion_(headers_, lines_, options) {}

  // Reads the export; returns what kept it from being read, or ok.
  Status read(Env& env, const std::string& path);
  // The tables read. REQUIRES: read() gave ok.
  SagaExport take_tables() && { return {std::move(headers_), std::move(lines_)}; }

 private:
  // Numbers the element; returns its ordinal among the elements of its kind.
  size_t count(const saga::Element& element);
  // Hands the element to the conversion. Returns false, with the status
  // set, when an element failed.
  bool add(const saga::Element& element);
  // Waits for every element to be converted; returns as add().
  bool finish();
  // The ordinal of the first invoice whose line group does not lie between
  // its header and the next header, or 0 when they alternate.
  size_t first_out_of_order() const;
  // The error for an export that ends before its document element: it
  // names the last invoice whose header and line group were both read.
  Status incomplete() const;
  // The threads of the executor, 1 without one.
  unsigned threads() const {
    return options_.executor ? static_cast<unsigned>(options_.executor->threads()) : 1;
  }

  // Declared before the conversion, whose tasks write into them, so that
  // they outlive it.
  Table headers_{kAntetTable, first_header_columns()};
  Table lines_{kDetaliiTable, line_columns()};
  const SagaReadOptions& options_;
  ElementsToTables conversion_;
  size_t header_count_ = 0;
  size_t group_count_ = 0;
  size_t element_count_ = 0;
  // Where each header and each line group starts, by ordinal.
  std::vector<uint64_t> header_offsets_;
  std::vector<uint64_t> group_offsets_;
  Status status_;
};

Status ExportReader::read(Env& env, const std::string& path) {
  std::unique_ptr<saga::ExportText> text = saga::ExportText::open(
      env, path, options_.piece_bytes, status_, threads() > 1 ? options_.executor : nullptr);
  if (!text) return status_;
  // The pieces that the elements waiting to be converted lie in are held
  // instead of copies of them, within about the room those copies take.
  saga::ElementScanner scanner(2 * threads() * static_cast<uint64_t>(options_.chunk_bytes) +
                               2 * static_cast<uint64_t>(options_.piece_bytes));
  saga::ElementScanner::Sink sink = [this](const saga::Element& element) { return add(element); };
  std::string piece;
  bool last = false;
  while (!last) {
    if (Status got = text->next(piece); !got.ok()) {
      // Every element found before the failure is converted first: a bad one
      // among them is what a read on one thread would have reported.
      if (!finish()) return status_;
      return got;
    }
    last = text->at_end();
    if (!scanner.feed(piece, last, sink)) return status_;
    conversion_.forecast(text->offset(), text->size());
  }
  if (!finish()) return status_;
  // A download or a copy that broke off leaves the document element open:
  // the invoices after the break are missing, those before it all there.
  if (scanner.root_left_open()) return incomplete();
  if (header_count_ == 0) return Status(StatusCode::kSagaNoInvoices);
  // Lines are paired with headers by ordinal: with the counts apart, every
  // invoice after the gap would get another invoice's lines.
  if (header_count_ != group_count_)
    return Status(StatusCode::kSagaCountsDiffer,
                  {.count = header_count_, .other_count = group_count_});
  // With equal counts a header without its lines and a line group without
  // its header would still pair every later invoice with another's lines.
  if (size_t k = first_out_of_order()) return Status(StatusCode::kSagaOutOfOrder, {.row = k});
  return Status();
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
  status_ = conversion_.add(element, ordinal, element_count_);
  return status_.ok();
}

bool ExportReader::finish() {
  status_ = conversion_.finish();
  return status_.ok();
}

size_t ExportReader::first_out_of_order() const {
  const size_t n = header_offsets_.size();
  for (size_t k = 0; k < n; ++k) {
    if (group_offsets_[k] < header_offsets_[k]) return k + 1;
    if (k + 1 < n && header_offsets_[k + 1] < group_offsets_[k]) return k + 1;
  }
  return 0;
}

Status ExportReader::incomplete() const {
  const size_t whole = std::min(header_count_, group_count_);
  return Status(
      StatusCode::kSagaIncomplete,
      {.value = whole == 0 ? std::string() : saga::invoice_number(headers_, whole), .row = whole});
}

}  // namespace

Result<SagaExport> read_saga_export(Env& env, const std::string& path,
                                    const SagaReadOptions& options) {
  Status status;
  try {
    ExportReader reader(options);
    status = reader.read(env, path);
    if (status.ok()) return std::move(reader).take_tables();
  } catch (const std::bad_alloc&) {
    // The reader and its tables are gone, which gives back most of what the
    // read took: enough for the message.
    status = Status(StatusCode::kSagaOutOfMemory, {.file = path});
  }
  return status;
}

}  // namespace tallevo
