/*
 * Starts queued tasks first in, first out, on worker threads and on callers that wait. Both go
 * through run_one(), which gives up the mutex while a task runs and takes it again to record the
 * outcome. given_ and finished_ count over the pool's whole life; wait() needs them equal.
 */
#include "xlsximport/work_pool.h"

#include <algorithm>
#include <system_error>

namespace tallevo::xlsximport {

WorkPool::WorkPool(int workers) {
  try {
    const auto count = static_cast<size_t>(std::max(workers, 0));
    threads_.reserve(count);
    while (threads_.size() < count) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // Too few threads: those started and the caller do all the tasks.
  }
}

WorkPool::~WorkPool() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    tasks_.clear();
  }
  queued_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkPool::run(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(Task{given_++, std::move(task)});
  }
  queued_.notify_one();
}

bool WorkPool::run_one(std::unique_lock<std::mutex>& lock) {
  if (tasks_.empty()) return false;
  Task task = std::move(tasks_.front());
  tasks_.pop_front();
  lock.unlock();
  std::exception_ptr failure;
  try {
    task.work();
  } catch (...) {
    failure = std::current_exception();
  }
  // The task's captures go before the caller may learn that it ended.
  task.work = nullptr;
  lock.lock();
  // A task given earlier may fail later: if 60 fails first and 30, already running, fails after
  // it, 30 replaces 60.
  if (failure && (!failure_ || task.index < failed_task_)) {
    failure_ = failure;
    failed_task_ = task.index;
  }
  if (failure_) {
    // Dropped tasks count as finished, or wait() would block forever.
    finished_ += tasks_.size();
    tasks_.clear();
  }
  ++finished_;
  ended_.notify_all();
  return true;
}

void WorkPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
    if (stop_) return;
    run_one(lock);
  }
}

void WorkPool::wait_below(size_t n) {
  std::unique_lock lock(mutex_);
  while (tasks_.size() > n && run_one(lock)) {
  }
}

void WorkPool::wait() {
  std::unique_lock lock(mutex_);
  while (run_one(lock)) {
  }
  // The queue is empty now, but workers may still be running tasks they took.
  ended_.wait(lock, [&] { return finished_ == given_; });
  if (std::exception_ptr failure = failure_) {
    // Cleared so that the next wait() doesn't throw it again.
    failure_ = nullptr;
    std::rethrow_exception(failure);
  }
}

}  // namespace tallevo::xlsximport
