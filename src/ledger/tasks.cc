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

size_t range_count(int threads, size_t rows) {
  return std::max<size_t>(1, std::min(static_cast<size_t>(std::max(threads, 1)), rows));
}

size_t range_begin(int threads, size_t rows, size_t range) {
  const size_t ranges = range_count(threads, rows);
  return rows / ranges * range + std::min(range, rows % ranges);
}

void run_in_ranges(int threads, size_t rows, const std::function<void(size_t, size_t)>& step) {
  run_tasks(threads, range_count(threads, rows), [&](size_t range) {
    step(range_begin(threads, rows, range), range_begin(threads, rows, range + 1));
  });
}

Parallel parallel_on(int threads) {
  return {.parts = static_cast<size_t>(std::max(threads, 1)),
          .run = [threads](size_t count, const std::function<void(size_t)>& task) {
            run_tasks(threads, count, task);
          }};
}

void build_columns_in_ranges(int threads, const std::vector<RangedColumn>& columns) {
  // Every range of a column is a piece: a table of that column alone.
  std::vector<std::vector<Table>> pieces(columns.size());
  struct Task {
    size_t column, range;
  };
  std::vector<Task> tasks;
  for (size_t c = 0; c < columns.size(); ++c) {
    const Table& table = *columns[c].table;
    const size_t rows = table.row_count(), ranges = range_count(threads, rows);
    for (size_t r = 0; r < ranges; ++r) {
      pieces[c].emplace_back(table.name(), std::vector<Column>{table.columns()[columns[c].column]});
      pieces[c].back().append_blanks(range_begin(threads, rows, r + 1) -
                                     range_begin(threads, rows, r));
      tasks.push_back({c, r});
    }
  }
  run_tasks(threads, tasks.size(), [&](size_t i) {
    const RangedColumn& column = columns[tasks[i].column];
    const size_t rows = column.table->row_count(), range = tasks[i].range;
    column.fill(pieces[tasks[i].column][range], range_begin(threads, rows, range),
                range_begin(threads, rows, range + 1));
  });
  run_tasks(threads, columns.size(),
            [&](size_t c) { columns[c].table->join_column(columns[c].column, pieces[c], 0); });
}

}  // namespace tallevo::ledger_internal
