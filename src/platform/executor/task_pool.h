// Threads that run tasks, started once and joined when the pool ends.
//
// Tasks start in the order given, on the pool's threads and on the caller's
// while it waits (no thread spins). A pool of one thread starts none: the
// caller runs every task as it waits. Once a task has failed, the tasks not
// yet started are dropped, and the next wait passes the failure on.
//
//   TaskPool pool(threads);
//   pool.run(ranges, [&](size_t range) { sum(range); });  // fork and join
//   for (Piece& piece : pieces) pool.run([&piece] { piece.read(); });
//   pool.wait();
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tallevo {

class TaskPool {
 public:
  // Up to `threads` threads, the caller's one among them: starts
  // threads - 1, fewer when the system gives fewer (those started and the
  // caller then run every task), none for 1 or less.
  explicit TaskPool(int threads);
  // Drops the tasks not yet started, waits for the running ones and joins
  // every thread.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // The threads asked for (at least 1).
  int threads() const { return threads_; }
  // The threads started.
  size_t workers() const { return workers_.size(); }

  // Queues `task`; dropped when a failure waits to be passed on. Throws
  // std::bad_alloc when memory runs out, and then nothing is queued.
  void run(std::function<void()> task);
  // Runs queued tasks on the caller's thread until at most `n` wait to
  // start.
  void wait_below(size_t n);
  // Runs queued tasks and waits until every task given has ended; then
  // rethrows what the first failed task (in the order given) threw.
  void wait();

  // Queues task(0) .. task(count - 1) and waits as wait() does: returns
  // when they, and the tasks queued before, have ended; of the tasks that
  // failed, rethrows what the first threw. Tasks must not call the pool.
  void run(size_t count, const std::function<void(size_t)>& task);

 private:
  // Tasks given together: task(0) .. task(count - 1), the first one the
  // `first`-th task given.
  struct Batch {
    Batch(std::function<void(size_t)> task, size_t count)
        : task(std::move(task)), count(count), unfinished(count) {}
    std::function<void(size_t)> task;  // released by the task that ends last
    const size_t count;
    size_t first = 0, next = 0;  // under mutex_
    std::atomic<size_t> unfinished;
  };

  // Queues `batch` and wakes up to `wake` threads for it.
  void queue(std::shared_ptr<Batch> batch, size_t wake);
  void work();
  // Runs one queued task; false when none waits. REQUIRES: `lock` holds
  // mutex_, as it does again on return.
  bool run_one(std::unique_lock<std::mutex>& lock);
  // Drops every task not yet started. REQUIRES: mutex_ held.
  // Returns how many.
  size_t drop_queued();
  // Counts `n` more tasks ended; `locked` tells whether mutex_ is held.
  void ended(size_t n, bool locked);

  const int threads_;
  std::mutex mutex_;
  std::condition_variable queued_, ended_;
  std::deque<std::shared_ptr<Batch>> queue_;  // batches with tasks to start
  std::atomic<size_t> given_{0};              // written under mutex_
  std::atomic<size_t> finished_{0};
  size_t waiting_ = 0;  // tasks queued, not yet started; under mutex_
  bool stop_ = false;
  std::exception_ptr failure_;  // under mutex_, until a wait passes it on
  size_t failed_task_ = 0;      // the failure's place in the order given
  std::vector<std::thread> workers_;
};

}  // namespace tallevo
