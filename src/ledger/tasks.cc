#include <algorithm>
#include <atomic>
#include <vector>

#include "ledger/ledger_internal.h"

namespace tallevo::ledger_internal {

void build_columns_in_ranges(Executor& executor, const std::vector<RangedColumn>& columns) {
  // Every range of a column is a piece: a table of that column alone.
  std::vector<std::vector<Table>> pieces(columns.size());
  struct Task {
    size_t column, range;
  };
  std::vector<Task> tasks;
  for (size_t c = 0; c < columns.size(); ++c) {
    const Table& table = *columns[c].table;
    const RowRanges ranges(&executor, table.row_count());
    for (size_t r = 0; r < ranges.count(); ++r) {
      pieces[c].emplace_back(table.name(), std::vector<Column>{table.columns()[columns[c].column]});
      Table& piece = pieces[c].back();
      const size_t piece_rows = ranges.begin(r + 1) - ranges.begin(r);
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
  executor.run(tasks.size(), [&](size_t i) {
    const size_t c = tasks[i].column, range = tasks[i].range;
    const RangedColumn& column = columns[c];
    const RowRanges ranges(&executor, column.table->row_count());
    column.fill(pieces[c][range], ranges.begin(range), ranges.begin(range + 1));
    if (unfilled[c].fetch_sub(1) == 1) column.table->join_column(column.column, pieces[c], 0);
  });
}

}  // namespace tallevo::ledger_internal
