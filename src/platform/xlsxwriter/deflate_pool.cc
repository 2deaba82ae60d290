/*
 * Runs compression jobs on a fixed set of worker threads, with one mutex guarding the queue, the
 * job states and the stop flag. A submitted job is queued by address, taken from the front by a
 * worker or by a thread calling run_one(), run without the lock and then marked done. Owners must
 * keep a job alive until it is done or withdrawn.
 */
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

// Workers leave without emptying the queue, so owners have to wait for or withdraw their jobs
// before the pool goes.
DeflatePool::~DeflatePool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void DeflatePool::submit(PoolJob& job, bool urgent) {
  {
    std::lock_guard lock(mutex_);
    // The first urgent_ entries of the queue are the urgent ones: with two of them queued, a third
    // goes in at index 2, ahead of all ordinary jobs.
    if (urgent) {
      // After the urgent jobs queued before it.
      queue_.insert(queue_.begin() + static_cast<std::ptrdiff_t>(urgent_), &job);
      ++urgent_;
    } else {
      queue_.push_back(&job);
    }
    job.state = PoolJob::State::kQueued;
  }
  queued_.notify_one();
}

bool DeflatePool::done(const PoolJob& job) {
  std::lock_guard lock(mutex_);
  return job.state == PoolJob::State::kDone;
}

void DeflatePool::wait(const PoolJob& job) { wait_any(&job, nullptr, nullptr); }

// Null pointers count as not done, so at least one argument must be a submitted job or the wait
// never ends.
void DeflatePool::wait_any(const PoolJob* a, const PoolJob* b, const PoolJob* c) {
  const auto is_done = [](const PoolJob* job) {
    return job && job->state == PoolJob::State::kDone;
  };
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return is_done(a) || is_done(b) || is_done(c); });
}

bool DeflatePool::run_one(z_stream& stream) {
  PoolJob* job;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    job = queue_.front();
    queue_.pop_front();
    if (urgent_ > 0) --urgent_;
    job->state = PoolJob::State::kRunning;
  }
  job->run(stream);
  {
    // Once the state is done and the lock released, the owner may destroy the job, so it is not
    // touched again.
    std::lock_guard lock(mutex_);
    job->state = PoolJob::State::kDone;
  }
  finished_.notify_all();
  return true;
}

// Afterwards no thread uses the job: a queued one is taken out and marked failed, a running one is
// waited for.
void DeflatePool::withdraw(PoolJob& job) {
  std::unique_lock lock(mutex_);
  if (job.state == PoolJob::State::kQueued) {
    const auto at = std::find(queue_.begin(), queue_.end(), &job);
    if (static_cast<size_t>(at - queue_.begin()) < urgent_) --urgent_;
    queue_.erase(at);
    job.state = PoolJob::State::kDone;
    job.ok = false;
    return;
  }
  finished_.wait(lock, [&] { return job.state == PoolJob::State::kDone; });
}

void DeflatePool::work(int level) {
  // One stream for the worker's life, reset for each job.
  z_stream stream{};
  const bool ready = init_raw_deflate(stream, level);
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    PoolJob* job = queue_.front();
    queue_.pop_front();
    if (urgent_ > 0) --urgent_;
    job->state = PoolJob::State::kRunning;
    lock.unlock();
    if (ready) {
      job->run(stream);
    } else {
      job->ok = false;
      job->out_of_memory = true;  // zlib fails to set up only for memory
    }
    lock.lock();
    job->state = PoolJob::State::kDone;
    finished_.notify_all();
  }
  lock.unlock();
  if (ready) deflateEnd(&stream);
}

}  // namespace tallevo::xlsx
