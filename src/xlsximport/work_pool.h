// Threads of the importer that run tasks in the order they are given. The
// caller waits for them on a condition (no thread spins) and runs queued
// tasks itself while it waits.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tallevo::xlsximport {

// The threads of a pool of an import on `threads`, beside the calling
// thread and the one that inflates the part being read: half of the rest,
// none for 1. Half keep up with inflating, which bounds an import; more
// would take cores and memory that the rest of a run needs.
inline int import_workers(int threads) { return threads > 1 ? std::max(1, (threads - 2) / 2) : 0; }

class WorkPool {
 public:
  // Starts up to `workers` threads; fewer when the system gives fewer, none
  // for 0, and then wait() runs every task on the caller's thread.
  explicit WorkPool(int workers);
  // Drops the tasks not yet started, waits for the running ones and joins
  // every thread.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // The threads started.
  size_t workers() const { return threads_.size(); }
  // Queues `task`. Throws std::bad_alloc when memory runs out.
  void run(std::function<void()> task);
  // Runs queued tasks itself until at most `n` wait to start.
  void wait_below(size_t n);
  // Runs queued tasks and waits until every task given has ended; then
  // rethrows what the first failed task (in the order given) threw. Once
  // a task has failed, the tasks not yet started are dropped.
  void wait();

 private:
  struct Task {
    size_t index;
    std::function<void()> work;
  };
  void work();
  // Runs one queued task; false when none waits. REQUIRES: `lock` holds mutex_.
  bool run_one(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable queued_, ended_;
  std::deque<Task> tasks_;
  size_t given_ = 0, finished_ = 0;
  bool stop_ = false;
  std::exception_ptr failure_;
  size_t failed_task_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace tallevo::xlsximport
