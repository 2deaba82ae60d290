#include <algorithm>
#include <atomic>

#include "ledger/ledger_internal.h"

namespace tallevo::ledger_internal {

namespace {

// Each thread's share of a step's rows, in ranges: a thread that the
// machine holds back (other programs run beside the step) then leaves the
// ranges it has not begun to the others.
constexpr size_t kRangesPerThread = 4;

size_t tasks_per_step(const TaskPool& pool) {
  return pool.threads() == 1 ? 1 : kRangesPerThread * static_cast<size_t>(pool.threads());
}

}  // namespace

size_t range_count(const TaskPool& pool, size_t rows) {
  return std::max<size_t>(1, std::min(tasks_per_step(pool), rows));
}

size_t range_begin(const TaskPool& pool, size_t rows, size_t range) {
  const size_t ranges = range_count(pool, rows);
  return rows / ranges * range + std::min(range, rows % ranges);
}

void run_in_ranges(TaskPool& pool, size_t rows, const std::function<void(size_t, size_t)>& step) {
  pool.run(range_count(pool, rows), [&](size_t range) {
    step(range_begin(pool, rows, range), range_begin(pool, rows, range + 1));
  });
}

Parallel parallel_on(TaskPool& pool) {
  return {.parts = tasks_per_step(pool),
          .run = [&pool](size_t count, const std::function<void(size_t)>& task) {
            pool.run(count, task);
          }};
}

void build_columns_in_ranges(TaskPool& pool, const std::vector<RangedColumn>& columns) {
  // Every range of a column is a piece: a table of that column alone.
  std::vector<std::vector<Table>> pieces(columns.size());
  struct Task {
    size_t column, range;
  };
  std::vector<Task> tasks;
  for (size_t c = 0; c < columns.size(); ++c) {
    const Table& table = *columns[c].table;
    const size_t rows = table.row_count(), ranges = range_count(pool, rows);
    for (size_t r = 0; r < ranges; ++r) {
      pieces[c].emplace_back(table.name(), std::vector<Column>{table.columns()[columns[c].column]});
      Table& piece = pieces[c].back();
      const size_t piece_rows = range_begin(pool, rows, r + 1) - range_begin(pool, rows, r);
      piece.reserve_rows(piece_rows);
      piece.append_blanks(piece_rows);
      tasks.push_back({c, r});
    }
  }
  // The task that fills a column's last piece joins the column, so that
  // the pieces of only a few columns are held at a time (the tasks go out
  // column by column).
  std::vector<std::atomic<size_t>> unfilled(columns.size());
  for (size_t c = 0; c < columns.size(); ++c) unfilled[c] = pieces[c].size();
  pool.run(tasks.size(), [&](size_t i) {
    const size_t c = tasks[i].column, range = tasks[i].range;
    const RangedColumn& column = columns[c];
    const size_t rows = column.table->row_count();
    column.fill(pieces[c][range], range_begin(pool, rows, range),
                range_begin(pool, rows, range + 1));
    if (unfilled[c].fetch_sub(1) == 1) column.table->join_column(column.column, pieces[c], 0);
  });
}

}  // namespace tallevo::ledger_internal
