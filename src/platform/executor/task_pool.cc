#include "platform/executor/task_pool.h"

#include <algorithm>
#include <utility>

namespace tallevo {

TaskPool::TaskPool(int threads) : threads_(std::max(threads, 1)) {
  const auto count = static_cast<size_t>(threads_ - 1);
  try {
    workers_.reserve(count);
    while (workers_.size() < count) workers_.emplace_back([this] { work(); });
  } catch (...) {
    // Too few threads: those started and the caller's do all the tasks.
  }
}

TaskPool::~TaskPool() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
    queue_.clear();
  }
  queued_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void TaskPool::run(std::function<void()> task) {
  queue(std::make_shared<Batch>([task = std::move(task)](size_t) { task(); }, 1), 1);
}

void TaskPool::run(size_t count, const std::function<void(size_t)>& task) {
  if (workers_.empty() || count <= 1) {
    // Nothing to share out: the tasks run here, after those queued before,
    // and the first that fails ends the call.
    wait();
    for (size_t i = 0; i < count; ++i) task(i);
    return;
  }
  // The caller takes a task itself as it waits.
  queue(std::make_shared<Batch>(task, count), count - 1);
  wait();
}

void TaskPool::queue(std::shared_ptr<Batch> batch, size_t wake) {
  {
    const std::lock_guard lock(mutex_);
    if (failure_) return;
    batch->first = given_.load();
    queue_.push_back(batch);
    waiting_ += batch->count;
    given_.fetch_add(batch->count);
  }
  wake = std::min(wake, workers_.size());
  if (wake == workers_.size()) {
    queued_.notify_all();
  } else {
    for (size_t i = 0; i < wake; ++i) queued_.notify_one();
  }
}

void TaskPool::wait_below(size_t n) {
  std::unique_lock lock(mutex_);
  while (waiting_ > n && run_one(lock)) {
  }
}

void TaskPool::wait() {
  std::unique_lock lock(mutex_);
  while (run_one(lock)) {
  }
  ended_.wait(lock, [&] { return finished_.load() == given_.load(); });
  if (std::exception_ptr failure = std::exchange(failure_, nullptr))
    std::rethrow_exception(failure);
}

void TaskPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    run_one(lock);
  }
}

bool TaskPool::run_one(std::unique_lock<std::mutex>& lock) {
  if (queue_.empty()) return false;
  std::shared_ptr<Batch> batch = queue_.front();
  const size_t i = batch->next++;
  --waiting_;
  if (batch->next == batch->count) queue_.pop_front();
  lock.unlock();
  std::exception_ptr failure;
  try {
    batch->task(i);
  } catch (...) {
    failure = std::current_exception();
  }
  // The task's captures go before the caller may learn that it ended.
  if (batch->unfinished.fetch_sub(1) == 1) batch->task = nullptr;
  if (!failure) {
    ended(1, false);
    lock.lock();
    return true;
  }
  lock.lock();
  const size_t place = batch->first + i;
  if (!failure_ || place < failed_task_) {
    failure_ = failure;
    failed_task_ = place;
  }
  ended(drop_queued() + 1, true);
  return true;
}

size_t TaskPool::drop_queued() {
  size_t dropped = 0;
  for (const std::shared_ptr<Batch>& batch : queue_) {
    const size_t n = batch->count - batch->next;
    batch->next = batch->count;
    dropped += n;
    if (batch->unfinished.fetch_sub(n) == n) batch->task = nullptr;
  }
  queue_.clear();
  waiting_ = 0;
  return dropped;
}

void TaskPool::ended(size_t n, bool locked) {
  // Only the last task to end wakes a waiting caller.
  if (finished_.fetch_add(n) + n != given_.load()) return;
  if (locked) {
    ended_.notify_all();
    return;
  }
  const std::lock_guard lock(mutex_);
  ended_.notify_all();
}

}  // namespace tallevo
