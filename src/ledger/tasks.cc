#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "ledger/ledger_internal.h"

namespace tallevo::ledger_internal {

void run_tasks(int threads, size_t count, const std::function<void(size_t)>& task) {
  const size_t workers = std::min(static_cast<size_t>(std::max(threads, 1)), count);
  if (workers <= 1) {
    for (size_t i = 0; i < count; ++i) task(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex error_mutex;
  std::exception_ptr error;
  size_t error_task = count;
  auto work = [&] {
    for (size_t i; !failed.load() && (i = next.fetch_add(1)) < count;) {
      try {
        task(i);
      } catch (...) {
        const std::lock_guard lock(error_mutex);
        if (i < error_task) {
          error = std::current_exception();
          error_task = i;
        }
        failed.store(true);
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(workers - 1);
  try {
    while (pool.size() < workers - 1) pool.emplace_back(work);
  } catch (...) {
    // Too few threads: those started and the caller's do all the tasks.
  }
  work();
  for (std::thread& t : pool) t.join();
  if (error) std::rethrow_exception(error);
}

void build_columns(int threads, const std::vector<std::function<void()>>& columns) {
  run_tasks(threads, columns.size(), [&](size_t i) { columns[i](); });
}

}  // namespace tallevo::ledger_internal
