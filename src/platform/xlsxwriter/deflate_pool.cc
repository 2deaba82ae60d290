#include <algorithm>

#include "platform/xlsxwriter/xlsx_writer_internal.h"

namespace tallevo::xlsx {

DeflatePool::DeflatePool(Executor& executor, int level)
    : executor_(executor), level_(level), streams_(executor.slot_count()), tasks_(executor) {}

DeflatePool::~DeflatePool() {
  {
    std::lock_guard lock(mutex_);
    queue_.clear();
    urgent_ = 0;
  }
  // The tasks left find no job; tasks_ goes first and waits for the
  // running ones, then the streams go.
}

void DeflatePool::submit(PoolJob& job, bool urgent) {
  {
    std::lock_guard lock(mutex_);
    if (urgent) {
      // After the urgent jobs queued before it.
      queue_.insert(queue_.begin() + static_cast<std::ptrdiff_t>(urgent_), &job);
      ++urgent_;
    } else {
      queue_.push_back(&job);
    }
    job.state = PoolJob::State::kQueued;
  }
  try {
    tasks_.run([this] { run_queued(); });
  } catch (const std::bad_alloc&) {
    std::lock_guard lock(mutex_);
    unqueue(job);
    throw;
  }
}

bool DeflatePool::done(const PoolJob& job) {
  std::lock_guard lock(mutex_);
  return job.state == PoolJob::State::kDone;
}

void DeflatePool::wait(const PoolJob& job) { wait_any(&job, nullptr, nullptr); }

void DeflatePool::wait_any(const PoolJob* a, const PoolJob* b, const PoolJob* c) {
  const auto is_done = [](const PoolJob* job) {
    return job && job->state == PoolJob::State::kDone;
  };
  // Queued tasks, of this pool or not, run meanwhile: a worker that waits
  // here does not hold up the jobs it waits for.
  executor_.wait_until([&] {
    std::lock_guard lock(mutex_);
    return is_done(a) || is_done(b) || is_done(c);
  });
}

void DeflatePool::unqueue(PoolJob& job) {
  const auto at = std::find(queue_.begin(), queue_.end(), &job);
  if (static_cast<size_t>(at - queue_.begin()) < urgent_) --urgent_;
  queue_.erase(at);
  job.state = PoolJob::State::kDone;
}

PoolJob* DeflatePool::take() {
  if (queue_.empty()) return nullptr;
  PoolJob* job = queue_.front();
  queue_.pop_front();
  if (urgent_ > 0) --urgent_;
  job->state = PoolJob::State::kRunning;
  return job;
}

void DeflatePool::finish(PoolJob& job) {
  {
    std::lock_guard lock(mutex_);
    job.state = PoolJob::State::kDone;
  }
  finished_.notify_all();
}

bool DeflatePool::run_one(z_stream& stream) {
  PoolJob* job;
  {
    std::lock_guard lock(mutex_);
    job = take();
  }
  if (!job) return false;
  job->run(stream);
  finish(*job);
  return true;
}

void DeflatePool::run_queued() {
  PoolJob* job;
  {
    std::lock_guard lock(mutex_);
    job = take();
  }
  if (!job) return;  // withdrawn, or run by the caller
  Stream& s = streams_[executor_.slot()];
  if (!s.tried) {
    s.tried = true;
    s.ready = init_raw_deflate(s.stream, level_);
  }
  if (s.ready) {
    job->run(s.stream);
  } else {
    job->ok = false;
    job->out_of_memory = true;  // zlib fails to set up only for memory
  }
  finish(*job);
}

void DeflatePool::withdraw(PoolJob& job) {
  std::unique_lock lock(mutex_);
  if (job.state == PoolJob::State::kQueued) {
    unqueue(job);
    job.ok = false;
    return;
  }
  finished_.wait(lock, [&] { return job.state == PoolJob::State::kDone; });
}

}  // namespace tallevo::xlsx
