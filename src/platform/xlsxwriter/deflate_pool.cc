#include <algorithm>
#include <system_error>

#include "platform/xlsxwriter/xlsx_writer_internal.h"

namespace tallevo::xlsx {

DeflatePool::DeflatePool(int threads, int level) {
  // Fewer workers than asked for only make the writer slower; the output
  // does not depend on their number.
  try {
    workers_.reserve(static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i) workers_.emplace_back([this, level] { work(level); });
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
}

DeflatePool::~DeflatePool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void DeflatePool::submit(DeflateBlock& block) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(&block);
    block.state = DeflateBlock::State::kQueued;
  }
  queued_.notify_one();
}

bool DeflatePool::done(const DeflateBlock& block) {
  std::lock_guard lock(mutex_);
  return block.state == DeflateBlock::State::kDone;
}

void DeflatePool::wait(const DeflateBlock& block) {
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return block.state == DeflateBlock::State::kDone; });
}

void DeflatePool::withdraw(DeflateBlock& block) {
  std::unique_lock lock(mutex_);
  if (block.state == DeflateBlock::State::kQueued) {
    queue_.erase(std::find(queue_.begin(), queue_.end(), &block));
    block.state = DeflateBlock::State::kDone;
    block.ok = false;
    return;
  }
  finished_.wait(lock, [&] { return block.state == DeflateBlock::State::kDone; });
}

void DeflatePool::work(int level) {
  // One stream for the worker's life, reset for each block.
  z_stream stream{};
  const bool ready = init_raw_deflate(stream, level);
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    DeflateBlock* block = queue_.front();
    queue_.pop_front();
    block->state = DeflateBlock::State::kRunning;
    lock.unlock();
    if (ready) {
      deflate_block(stream, *block);
    } else {
      block->ok = false;
      block->out_of_memory = true;  // zlib fails to set up only for memory
    }
    lock.lock();
    block->state = DeflateBlock::State::kDone;
    finished_.notify_all();
  }
  lock.unlock();
  if (ready) deflateEnd(&stream);
}

}  // namespace tallevo::xlsx
