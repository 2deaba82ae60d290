/*
 * Shares tasks between worker threads and the threads that wait for them. Tasks enter one queue as
 * batches, each tied to a group that counts its tasks and keeps a failure; run_one takes the next
 * task from the front, for workers and waiting callers alike. One mutex guards the queue and the
 * counts, but is released while a task runs. Workers sleep on queued_; callers sleep on changed_
 * and raise callers_waiting_ first, since the notifications are skipped when it is zero.
 */
#include "platform/executor/executor.h"

#include <algorithm>
#include <utility>

namespace tallevo {

// The calling thread counts as one of the threads: 4 gives 3 workers, while 1 or less gives none.
Executor::Executor(int threads) : threads_(std::max(threads, 1)) {
  const auto count = static_cast<size_t>(threads_ - 1);
  try {
    workers_.reserve(count);
    worker_ids_.reserve(count);
    while (workers_.size() < count) {
      workers_.emplace_back([this] { work(); });
      worker_ids_.push_back(workers_.back().get_id());
    }
  } catch (...) {
    // Too few threads: those started and the caller's do all the tasks.
    if (worker_ids_.size() < workers_.size()) worker_ids_.push_back(workers_.back().get_id());
  }
}

Executor::~Executor() {
  {
    // Set under the mutex, so that a worker cannot miss it between testing its condition and going
    // to sleep.
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  queued_.notify_all();
  for (std::thread& t : workers_) t.join();
}

// Workers get 1 and up in order of their start; any other thread gets 0.
size_t Executor::slot() const {
  // The workers' ids are written before any task is queued.
  const auto at = std::find(worker_ids_.begin(), worker_ids_.end(), std::this_thread::get_id());
  return at == worker_ids_.end() ? 0 : static_cast<size_t>(at - worker_ids_.begin()) + 1;
}

void Executor::run(size_t count, const std::function<void(size_t)>& task) {
  TaskGroup group(*this);
  group.run(count, task);
}

void Executor::wait_until(const std::function<bool()>& done) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // A task that makes done() true ends after it, and so counts in the
    // generation after the one read before asking.
    const size_t generation = generation_;
    lock.unlock();
    // Called without the mutex, so done() may itself use the executor.
    if (done()) return;
    lock.lock();
    if (run_one(lock)) continue;
    ++callers_waiting_;
    changed_.wait(lock, [&] { return generation_ != generation || !queue_.empty(); });
    --callers_waiting_;
  }
}

void Executor::changed() {
  const std::lock_guard lock(mutex_);
  ++generation_;
  if (callers_waiting_ > 0) changed_.notify_all();
}

void Executor::queue(Queued batch) {
  {
    const std::lock_guard lock(mutex_);
    Group& group = *batch->group;
    // Once a task of the group has failed, further batches are dropped until wait has handed the
    // failure over.
    if (group.failure) return;
    queue_.push_back(batch);
    // Numbers the tasks across the group: after a batch of 3, the tasks of the next one have
    // places from 3 on.
    batch->first = group.given;
    group.given += batch->count;
    group.unfinished += batch->count;
    group.waiting += batch->count;
    if (callers_waiting_ > 0) changed_.notify_all();
  }
  if (batch->count >= workers_.size()) {
    queued_.notify_all();
  } else {
    for (size_t i = 0; i < batch->count; ++i) queued_.notify_one();
  }
}

// The waiting thread runs queued tasks of any group, so a task may wait for tasks of its own
// without idling a thread.
void Executor::wait(Group& group) {
  std::unique_lock lock(mutex_);
  while (group.unfinished > 0) {
    if (run_one(lock)) continue;
    ++callers_waiting_;
    changed_.wait(lock);
    --callers_waiting_;
  }
  // Taking the failure out leaves the group usable again.
  if (std::exception_ptr failure = std::exchange(group.failure, nullptr))
    std::rethrow_exception(failure);
}

// Returns with at most n tasks of the group not yet begun; those running are not waited for.
void Executor::wait_below(Group& group, size_t n) {
  std::unique_lock lock(mutex_);
  while (group.waiting > n && run_one(lock)) {
  }
}

void Executor::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    run_one(lock);
  }
}

// Must be entered with the lock held and returns with it held.
bool Executor::run_one(std::unique_lock<std::mutex>& lock) {
  if (queue_.empty()) return false;
  const Queued batch = queue_.front();
  const size_t i = batch->next++;
  if (batch->next == batch->count) queue_.pop_front();
  Group& group = *batch->group;
  --group.waiting;
  lock.unlock();
  std::exception_ptr failure;
  try {
    batch->task(i);
  } catch (...) {
    failure = std::current_exception();
  }
  lock.lock();
  if (failure) {
    const size_t place = batch->first + i;
    // If several tasks fail, the one queued earliest is reported: place 2 replaces place 5.
    if (!group.failure || place < group.failed_task) {
      group.failure = failure;
      group.failed_task = place;
    }
    drop_queued(group);
  }
  // The task's captures go before the group may learn that it ended.
  if (--batch->unfinished == 0) batch->task = nullptr;
  --group.unfinished;
  ++generation_;
  if (callers_waiting_ > 0) changed_.notify_all();
  return true;
}

void Executor::drop_queued(Group& group) {
  std::erase_if(queue_, [&](const Queued& batch) {
    if (batch->group != &group) return false;
    // With 8 tasks and 3 handed out, 5 are dropped; those already running still count as
    // unfinished.
    const size_t n = batch->count - batch->next;
    batch->next = batch->count;
    batch->unfinished -= n;
    group.unfinished -= n;
    group.waiting -= n;
    if (batch->unfinished == 0) batch->task = nullptr;
    return true;
  });
  if (callers_waiting_ > 0) changed_.notify_all();
}

// Batches point to group_, so running tasks must end before it goes.
TaskGroup::~TaskGroup() {
  std::unique_lock lock(executor_.mutex_);
  executor_.drop_queued(group_);
  ++executor_.callers_waiting_;
  executor_.changed_.wait(lock, [&] { return group_.unfinished == 0; });
  --executor_.callers_waiting_;
}

void TaskGroup::run(std::function<void()> task) {
  executor_.queue(std::make_shared<Executor::Batch>(
      Executor::Batch{[task = std::move(task)](size_t) { task(); }, &group_, 1, 0, 0, 1}));
}

void TaskGroup::run(size_t count, const std::function<void(size_t)>& task) {
  if (executor_.workers_.empty() || count <= 1) {
    // Nothing to share out: the tasks run here, after those queued before,
    // and the first that fails ends the call.
    wait();
    for (size_t i = 0; i < count; ++i) task(i);
    return;
  }
  executor_.queue(
      std::make_shared<Executor::Batch>(Executor::Batch{task, &group_, count, 0, 0, count}));
  wait();
}

void TaskGroup::wait_below(size_t n) { executor_.wait_below(group_, n); }

void TaskGroup::wait() { executor_.wait(group_); }

TaskHandle::TaskHandle(Executor& executor, std::function<void()> task) : group_(executor) {
  group_.run(std::move(task));
}

// At least one range and otherwise no more than rows: 4 threads make 16 ranges, but 10 for 10
// rows.
RowRanges::RowRanges(const Executor* executor, size_t rows)
    : rows_(rows), count_(std::max<size_t>(1, std::min(parts(executor), rows))) {}

size_t RowRanges::parts(const Executor* executor) {
  // Four ranges for each thread.
  const size_t threads = executor ? static_cast<size_t>(executor->threads()) : 1;
  return threads == 1 ? 1 : 4 * threads;
}

void for_ranges(Executor* executor, size_t rows,
                const std::function<void(size_t range, size_t begin, size_t end)>& step) {
  const RowRanges ranges(executor, rows);
  // Also the path without an executor, so the pointer is not null below. With no rows, step runs
  // once on an empty range.
  if (ranges.count() == 1) {
    step(0, 0, rows);
    return;
  }
  executor->run(ranges.count(),
                [&](size_t range) { step(range, ranges.begin(range), ranges.begin(range + 1)); });
}

}  // namespace tallevo
