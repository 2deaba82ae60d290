#include <new>
#include <system_error>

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
std::vector<Column> line_columns() {
  std::vector<Column> columns = {int_column("nantet")};
  columns.insert(columns.end(), line_fields().begin(), line_fields().end());
  return columns;
}

ElementConversion::ElementConversion() : line_conversion_(line_fields()) {}

std::optional<XmlError> ElementConversion::convert(ElementKind kind, std::string_view text,
                                                   size_t open_tag, size_t close_tag,
                                                   size_t ordinal, Table& headers, Table& lines) {
  Table& table = kind == ElementKind::kHeader ? headers : lines;
  const size_t from = table.row_count();
  std::optional<XmlError> error;
  if (kind == ElementKind::kHeader) {
    error = header_conversion_.append({"<antete>", text, "</antete>"}, headers);
  } else {
    // The group's own tags are replaced by lower-case ones, so that they need
    // not agree in letter case in the file and its attributes do not reach
    // the conversion, which types the fields as the line columns.
    std::string_view inner = text.substr(open_tag, text.size() - open_tag - close_tag);
    error = line_conversion_.append({"<continut>", inner, "</continut>"}, lines);
  }
  if (!error) set_ordinal(table, from, ordinal);
  return error;
}

void ElementConversion::set_ordinal(Table& table, size_t from, size_t ordinal) {
  for (size_t r = from; r < table.row_count(); ++r) table.set(r, 0, static_cast<int32_t>(ordinal));
}

ChunkThreads::ChunkThreads(unsigned threads, const std::function<void(size_t)>& before_conversion)
    : before_conversion_(before_conversion) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

ChunkThreads::~ChunkThreads() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_.clear();
  }
  work_given_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void ChunkThreads::give(std::unique_ptr<Chunk> chunk) {
  auto slot = std::make_unique<Slot>();
  slot->chunk = std::move(chunk);
  std::lock_guard lock(mutex_);
  waiting_.push_back(slot.get());
  in_flight_.push_back(std::move(slot));
  work_given_.notify_one();
}

std::unique_ptr<Chunk> ChunkThreads::take_oldest() {
  std::unique_lock lock(mutex_);
  Slot& oldest = *in_flight_.front();
  work_done_.wait(lock, [&] { return oldest.done; });
  std::unique_ptr<Chunk> chunk = std::move(oldest.chunk);
  in_flight_.pop_front();
  return chunk;
}

void ChunkThreads::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_given_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    Slot* slot = waiting_.front();
    waiting_.pop_front();
    lock.unlock();
    convert(*slot->chunk);
    lock.lock();
    slot->done = true;
    work_done_.notify_all();
  }
}

void ChunkThreads::convert(Chunk& chunk) const {
  // Out of memory is carried to the caller's thread, which reports it as a
  // read on that thread would.
  try {
    // A conversion of its own for each chunk: a conversion knows its table
    // by its address, which a later chunk's table may take over.
    ElementConversion conversion;
    for (const PendingElement& e : chunk.elements) {
      chunk.failed_kind = e.kind;
      chunk.failed_ordinal = e.ordinal;
      if (before_conversion_) before_conversion_(e.number);
      chunk.error = conversion.convert(e.kind, e.text, e.open_tag, e.close_tag, e.ordinal,
                                       chunk.headers, chunk.lines);
      if (chunk.error) break;
    }
  } catch (const std::bad_alloc&) {
    chunk.out_of_memory = true;
  }
  std::vector<PendingElement>().swap(chunk.elements);
}

}  // namespace tallevo::saga
