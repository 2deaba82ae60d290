#include <new>
#include <system_error>

#include "saga/saga_internal.h"

namespace tallevo::saga {

ChunkThreads::ChunkThreads(unsigned threads, const std::function<void(size_t)>& before_conversion,
                           bool plain, Write write)
    : before_conversion_(before_conversion), plain_(plain), write_(std::move(write)) {
  for (ElementKind kind : {ElementKind::kHeader, ElementKind::kLines}) {
    try {
      writers_[static_cast<size_t>(kind)] = std::thread([this, kind] { this->write(kind); });
    } catch (const std::system_error&) {
      // Without both writing threads no converting one starts; the one
      // started, if any, is joined by the destructor.
      return;
    }
  }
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
  work_done_.notify_all();
  for (std::thread& t : threads_) t.join();
  for (std::thread& t : writers_)
    if (t.joinable()) t.join();
}

void ChunkThreads::give(std::unique_ptr<Chunk> chunk) {
  auto slot = std::make_unique<Slot>();
  slot->chunk = std::move(chunk);
  std::lock_guard lock(mutex_);
  waiting_.push_back(slot.get());
  in_flight_.push_back(std::move(slot));
  work_given_.notify_one();
}

bool ChunkThreads::wait_written(size_t unwritten) {
  std::unique_lock lock(mutex_);
  written_.wait(lock,
                [&] { return settled() || (!stopped_at_ && in_flight_.size() <= unwritten); });
  return !stopped_at_;
}

bool ChunkThreads::settled() const {
  // Each writing thread writes on to the chunk that stopped the writing,
  // so that the tables hold the rows of both kinds of every chunk before it.
  return stopped_at_ && writing_ == 0 && next_[0] > *stopped_at_ && next_[1] > *stopped_at_;
}

std::unique_ptr<Chunk> ChunkThreads::spare() {
  std::unique_ptr<Chunk> chunk;
  {
    std::lock_guard lock(mutex_);
    if (spare_.empty()) return std::make_unique<Chunk>();
    chunk = std::move(spare_.back());
    spare_.pop_back();
  }
  // Emptied here rather than by the writing threads, which have more to do.
  chunk->clear();
  return chunk;
}

void ChunkThreads::work() {
  std::optional<ElementConversion> conversion;
  std::unique_lock lock(mutex_);
  for (;;) {
    work_given_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    Slot* slot = waiting_.front();
    waiting_.pop_front();
    lock.unlock();
    convert(*slot->chunk, conversion);
    lock.lock();
    slot->done = true;
    work_done_.notify_all();
  }
}

void ChunkThreads::write(ElementKind kind) {
  const size_t k = static_cast<size_t>(kind);
  std::vector<std::unique_ptr<Chunk>> written;
  std::unique_lock lock(mutex_);
  for (;;) {
    auto next = [&] { return static_cast<size_t>(next_[k] - first_in_flight_); };
    work_done_.wait(lock, [&] {
      return stopping_ || (stopped_at_ && next_[k] > *stopped_at_) ||
             (next() < in_flight_.size() && in_flight_[next()]->done);
    });
    if (stopping_ || (stopped_at_ && next_[k] > *stopped_at_)) return;
    Slot& slot = *in_flight_[next()];
    ++writing_;
    lock.unlock();
    const bool ok = write_(*slot.chunk, kind);
    lock.lock();
    --writing_;
    if (!ok && (!stopped_at_ || next_[k] < *stopped_at_)) stopped_at_ = next_[k];
    ++next_[k];
    ++slot.kinds_written;
    while (!in_flight_.empty() && in_flight_.front()->kinds_written == 2) {
      written.push_back(std::move(in_flight_.front()->chunk));
      in_flight_.pop_front();
      ++first_in_flight_;
    }
    written_.notify_all();
    // The other writing thread may wait for the writing to stop.
    work_done_.notify_all();
    if (!stopped_at_)
      for (std::unique_ptr<Chunk>& chunk : written) spare_.push_back(std::move(chunk));
    written.clear();
  }
}

void ChunkThreads::convert(Chunk& chunk, std::optional<ElementConversion>& conversion) const {
  // Out of memory is carried to the writing thread, which stops there as a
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
