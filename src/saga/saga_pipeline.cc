#include <new>

#include "saga/saga_internal.h"

namespace tallevo::saga {

ChunkPipeline::ChunkPipeline(Executor& executor,
                             const std::function<void(size_t)>& before_conversion, bool plain,
                             Write write)
    : executor_(executor),
      before_conversion_(before_conversion),
      plain_(plain),
      write_(std::move(write)),
      conversions_(executor.slot_count()),
      tasks_(executor) {}

ChunkPipeline::~ChunkPipeline() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  waiting_.clear();
}

void ChunkPipeline::give(std::unique_ptr<Chunk> chunk) {
  auto slot = std::make_unique<Slot>();
  slot->chunk = std::move(chunk);
  {
    std::lock_guard lock(mutex_);
    in_flight_.push_back(std::move(slot));
    waiting_.push_back(in_flight_.back().get());
  }
  try {
    tasks_.run([this] { convert_next(); });
  } catch (const std::bad_alloc&) {
    std::lock_guard lock(mutex_);
    stopping_ = out_of_memory_ = true;
    throw;
  }
}

bool ChunkPipeline::wait_written(size_t unwritten) {
  bool stopped = false;
  executor_.wait_until([&] {
    std::lock_guard lock(mutex_);
    stopped = settled();
    return stopped || (!stopped_at_ && in_flight_.size() <= unwritten);
  });
  return !stopped;
}

bool ChunkPipeline::settled() const {
  if (writing_[0] || writing_[1]) return false;
  if (stopping_) return true;
  // Each writing stage writes on to the chunk that stopped the writing,
  // so that the tables hold the rows of both kinds of every chunk before it.
  return stopped_at_ && next_[0] > *stopped_at_ && next_[1] > *stopped_at_;
}

std::unique_ptr<Chunk> ChunkPipeline::spare() {
  std::unique_ptr<Chunk> chunk;
  {
    std::lock_guard lock(mutex_);
    if (spare_.empty()) return std::make_unique<Chunk>();
    chunk = std::move(spare_.back());
    spare_.pop_back();
  }
  // Emptied here rather than in the writing tasks, which have more to do.
  chunk->clear();
  return chunk;
}

void ChunkPipeline::convert_next() {
  Slot* slot;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || waiting_.empty()) return;
    slot = waiting_.front();
    waiting_.pop_front();
  }
  convert(*slot->chunk, conversions_[executor_.slot()]);
  std::lock_guard lock(mutex_);
  slot->done = true;
  advance();
}

void ChunkPipeline::advance() {
  for (ElementKind kind : {ElementKind::kHeader, ElementKind::kLines}) {
    const size_t k = static_cast<size_t>(kind);
    const auto next = static_cast<size_t>(next_[k] - first_in_flight_);
    if (writing_[k] || stopping_ || (stopped_at_ && next_[k] > *stopped_at_) ||
        next >= in_flight_.size() || !in_flight_[next]->done)
      continue;
    writing_[k] = true;
    try {
      tasks_.run([this, kind] { write(kind); });
    } catch (const std::bad_alloc&) {
      // Nothing more is written; the caller learns it from wait_written().
      writing_[k] = false;
      stopping_ = out_of_memory_ = true;
    }
  }
}

void ChunkPipeline::write(ElementKind kind) {
  const size_t k = static_cast<size_t>(kind);
  std::vector<std::unique_ptr<Chunk>> written;
  std::unique_lock lock(mutex_);
  Slot& slot = *in_flight_[static_cast<size_t>(next_[k] - first_in_flight_)];
  const bool stopping = stopping_;
  lock.unlock();
  const bool ok = stopping || write_(*slot.chunk, kind);
  lock.lock();
  if (!ok && (!stopped_at_ || next_[k] < *stopped_at_)) stopped_at_ = next_[k];
  ++next_[k];
  ++slot.kinds_written;
  while (!in_flight_.empty() && in_flight_.front()->kinds_written == 2) {
    written.push_back(std::move(in_flight_.front()->chunk));
    in_flight_.pop_front();
    ++first_in_flight_;
  }
  if (!stopped_at_)
    for (std::unique_ptr<Chunk>& chunk : written) spare_.push_back(std::move(chunk));
  writing_[k] = false;
  advance();
}

void ChunkPipeline::convert(Chunk& chunk, std::optional<ElementConversion>& conversion) const {
  // Out of memory is carried to the writing stages, which stop there as a
  // read on one thread would.
  try {
    if (!conversion) conversion.emplace(plain_);
    const std::string_view text = chunk.text;
    // Each element's rows go into the chunk's tables at once, so that the
    // records never hold more than one element's.
    ElementWriter writer(chunk.headers, chunk.lines);
    for (const PendingElement& e : chunk.elements) {
      if (before_conversion_) before_conversion_(e.number);
      const std::string_view element =
          e.in_piece ? std::string_view(e.in_piece, e.size) : text.substr(e.begin, e.size);
      if (Status error = conversion->convert(e.kind, element, e.open_tag, e.close_tag, e.ordinal,
                                             chunk.converted);
          !error.ok()) {
        chunk.failure = ElementsToTables::Failure{e.kind, e.ordinal, std::move(error)};
        break;
      }
      ++chunk.converted_count[static_cast<size_t>(e.kind)];
      writer.write(chunk.converted);
    }
    // The text is not needed any more while the chunk waits to be written.
    chunk.pieces.clear();
    std::string().swap(chunk.text);
  } catch (const std::bad_alloc&) {
    chunk.out_of_memory = true;
  }
}

}  // namespace tallevo::saga
