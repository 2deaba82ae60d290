// The threads of a run: one executor, made by main() from --threads and
// handed to every stage, which starts no thread of its own.
//
// An executor of N threads starts N - 1 workers when it is made; the thread
// that made it is the N-th. No thread spins: a thread that waits for tasks
// (a group's, a handle's, a condition's) runs queued tasks meanwhile, of any
// stage, and sleeps only when none is queued, so that work nested in tasks
// cannot starve and at most N threads work at any time. Tasks start in the
// order queued.
//
//   Executor executor(threads);
//   executor.run(ranges, [&](size_t range) { sum(range); });  // fork and join
//   TaskGroup group(executor);
//   for (Piece& piece : pieces) group.run([&piece] { piece.read(); });
//   group.wait();
//   TaskHandle import(executor, [&] { table = import_xlsx(...); });
//   ...
//   import.wait();
//
// Tasks that keep state per thread (a zlib stream, a parser) index it by
// slot(): every thread that runs tasks has one of its own.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tallevo {

class TaskGroup;

class Executor {
 public:
  // The most threads that a run takes.
  static constexpr int kMaxThreads = 256;

  // Up to `threads` threads, the caller's one among them: starts
  // threads - 1 workers, fewer when the system gives fewer (those started
  // and the caller then run every task), none for 1 or less.
  explicit Executor(int threads);
  // REQUIRES: every group and handle has gone. Joins every worker.
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // The threads asked for (at least 1).
  int threads() const { return threads_; }
  // The workers started (at most threads() - 1).
  size_t workers() const { return workers_.size(); }
  // The threads that may run tasks at once, the caller's included.
  size_t slot_count() const { return workers_.size() + 1; }
  // The calling thread's slot, below slot_count(): 1 .. workers() on a worker,
  // 0 on any other thread. REQUIRES, for state kept by slot: no thread but
  // the workers and the one that made the executor runs its tasks.
  size_t slot() const;

  // Runs task(0) .. task(count - 1) and returns when all have ended; of the
  // tasks that failed, rethrows what the first (in that order) threw, once
  // the others have ended. Tasks may call the executor again.
  void run(size_t count, const std::function<void(size_t)>& task);

  // Runs queued tasks on the calling thread until done() holds. done() is
  // asked again whenever a task ends or calls changed(): REQUIRES that what
  // it reads changes only inside tasks of this executor.
  void wait_until(const std::function<bool()>& done);
  // Has the threads in wait_until() ask their done() again: for a task that
  // makes one true before it ends.
  void changed();

 private:
  friend class TaskGroup;
  struct Group;
  // task(0) .. task(count - 1) of one group.
  struct Batch {
    std::function<void(size_t)> task;  // released once the batch has ended
    Group* group;
    size_t count;
    size_t first;  // the place of task(0) in its group's order
    size_t next = 0;
    size_t unfinished;
  };
  using Queued = std::shared_ptr<Batch>;
  // Tasks queued together and waited for together. Under mutex_.
  struct Group {
    size_t given = 0, unfinished = 0;
    size_t waiting = 0;          // queued, not yet started
    std::exception_ptr failure;  // of the first failed task in the order given
    size_t failed_task = 0;
  };

  // Queues `batch` (count > 0) and wakes the threads it needs.
  void queue(Queued batch);
  // Runs queued tasks until `group` has no unfinished one; then passes its
  // failure on.
  void wait(Group& group);
  void wait_below(Group& group, size_t n);
  // Drops the group's tasks not yet started. REQUIRES: mutex_ held.
  void drop_queued(Group& group);
  // Runs one queued task; false when none is queued. REQUIRES: `lock`
  // holds mutex_, as it does again on return.
  bool run_one(std::unique_lock<std::mutex>& lock);
  void work();

  const int threads_;
  std::mutex mutex_;
  std::condition_variable queued_;   // for the idle workers
  std::condition_variable changed_;  // a task queued or ended: for the waiting callers
  size_t callers_waiting_ = 0;
  size_t generation_ = 0;  // tasks ended
  std::deque<Queued> queue_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
  std::vector<std::thread::id> worker_ids_;
};

// Tasks queued one by one and waited for together, on an executor. Once a
// task has failed, the group's tasks not yet started are dropped, and the
// next wait passes the failure on.
class TaskGroup {
 public:
  explicit TaskGroup(Executor& executor) : executor_(executor) {}
  // Drops the tasks not yet started and waits for the running ones.
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  Executor& executor() const { return executor_; }
  // Queues `task`; dropped when a failure waits to be passed on. Throws
  // std::bad_alloc when memory runs out, and then nothing is queued.
  void run(std::function<void()> task);
  // Queues task(0) .. task(count - 1) and waits as wait() does. With no
  // worker, runs them here in order, after the group's queued tasks; the
  // first that fails ends the call.
  void run(size_t count, const std::function<void(size_t)>& task);
  // Runs queued tasks until at most `n` of the group's wait to start.
  void wait_below(size_t n);
  // Runs queued tasks until every task of the group has ended; then
  // rethrows what the first failed task (in the order given) threw.
  void wait();

 private:
  Executor& executor_;
  Executor::Group group_;
};

// One task whose outcome is awaited, as a deferred or asynchronous future
// would be: a worker starts it when one is free, the waiting thread
// otherwise.
class TaskHandle {
 public:
  TaskHandle(Executor& executor, std::function<void()> task);
  // Drops the task when it has not started, else waits for it to end.
  ~TaskHandle() = default;
  TaskHandle(const TaskHandle&) = delete;
  TaskHandle& operator=(const TaskHandle&) = delete;

  // Returns once the task has ended; rethrows what it threw.
  void wait() { group_.wait(); }

 private:
  TaskGroup group_;
};

// The executor that a stage works on: the one it was handed or, when none,
// one of the calling thread alone, which starts no thread.
class StageExecutor {
 public:
  explicit StageExecutor(Executor* given) : executor_(given ? given : &own_.emplace(1)) {}
  Executor& operator*() const { return *executor_; }
  Executor* operator->() const { return executor_; }

 private:
  std::optional<Executor> own_;
  Executor* executor_;
};

// Rows [0, rows) split into ranges for the tasks of one step: as many as
// the executor's threads take a few each (a thread that the machine holds
// back then leaves the ranges that it has not begun to the others), one
// without an executor or with one thread, never more than the rows and at
// least one. Every step's result is the same for any split.
class RowRanges {
 public:
  RowRanges(const Executor* executor, size_t rows);
  // `rows` rows in `count` ranges, some empty when they are fewer.
  // REQUIRES: count >= 1.
  RowRanges(size_t rows, size_t count) : rows_(rows), count_(count) {}
  // The ranges wanted of a step on `executor`, before they are bounded by
  // the rows.
  static size_t parts(const Executor* executor);
  size_t count() const { return count_; }
  // The first row of `range`; rows for range == count().
  size_t begin(size_t range) const {
    return rows_ / count_ * range + std::min(range, rows_ % count_);
  }

 private:
  size_t rows_, count_;
};

// Runs step(range, begin, end) for each of the RowRanges of [0, rows), as
// tasks of `executor`, on the calling thread alone when there is one range.
void for_ranges(Executor* executor, size_t rows,
                const std::function<void(size_t range, size_t begin, size_t end)>& step);

}  // namespace tallevo
