#include <new>
#include <system_error>

#include "saga/saga_internal.h"

namespace tallevo::saga {

ChunkThreads::ChunkThreads(unsigned threads, const std::function<void(size_t)>& before_conversion,
                           Write write)
    : before_conversion_(before_conversion), write_(std::move(write)) {
  try {
    writer_ = std::thread([this] { this->write(); });
  } catch (const std::system_error&) {
    return;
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
  if (writer_.joinable()) writer_.join();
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
  written_.wait(lock, [&] { return stopped_ || in_flight_.size() + writing_ <= unwritten; });
  return !stopped_;
}

std::unique_ptr<Chunk> ChunkThreads::spare() {
  {
    std::lock_guard lock(mutex_);
    if (!spare_.empty()) {
      std::unique_ptr<Chunk> chunk = std::move(spare_.back());
      spare_.pop_back();
      return chunk;
    }
  }
  return std::make_unique<Chunk>();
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

void ChunkThreads::write() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_done_.wait(lock,
                    [&] { return stopping_ || (!in_flight_.empty() && in_flight_.front()->done); });
    if (stopping_) return;
    std::unique_ptr<Slot> slot = std::move(in_flight_.front());
    in_flight_.pop_front();
    ++writing_;
    lock.unlock();
    const bool written = write_(*slot->chunk);
    lock.lock();
    --writing_;
    if (written) spare_.push_back(std::move(slot->chunk));
    stopped_ = !written;
    written_.notify_all();
    if (stopped_) return;
  }
}

void ChunkThreads::convert(Chunk& chunk, std::optional<ElementConversion>& conversion) const {
  // Out of memory is carried to the writing thread, which stops there as a
  // read on one thread would.
  try {
    if (!conversion) conversion.emplace();
    const std::string_view text = chunk.text;
    for (const PendingElement& e : chunk.elements) {
      if (before_conversion_) before_conversion_(e.number);
      if (auto error = conversion->convert(e.kind, text.substr(e.begin, e.size), e.open_tag,
                                           e.close_tag, e.ordinal, chunk.converted)) {
        chunk.failure = ElementsToTables::Failure{e.kind, e.ordinal, std::move(*error)};
        break;
      }
    }
    for (const ConvertedElements::Converted& e : chunk.converted.elements)
      ++chunk.converted_count[static_cast<size_t>(e.kind)];
    ElementWriter(chunk.headers, chunk.lines).write(chunk.converted);
  } catch (const std::bad_alloc&) {
    chunk.out_of_memory = true;
  }
}

}  // namespace tallevo::saga
