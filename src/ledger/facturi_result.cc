// Step 4: one row per invoice, VAT rate and revenue account.
#include <algorithm>
#include <functional>

#include "ledger/ledger.h"
#include "ledger/ledger_internal.h"
#include "platform/relational/relational.h"

namespace tallevo {

using namespace ledger_internal;

Table build_facturi_result(const Table& facturi, const LedgerOptions& options) {
  const std::vector<size_t> keys = result_group_columns();
  const std::vector<size_t> sums = result_sum_columns();
  StageExecutor stage(options.executor);
  Executor& executor = *stage;
  const RowGroups groups = group_rows(facturi, keys, &executor);
  const size_t count = groups.first_rows.size();

  // The groups are put in order before any column is gathered: by dataact
  // and nract of their first rows, which are the result's values.
  const std::vector<Column> all = facturi_columns();
  Table order(kResultTable, {all[kDataact], all[kNract]});
  order.append_blanks(count);
  build_columns_in_ranges(executor,
                          {gathered_column(order, 0, facturi, kDataact, groups.first_rows),
                           gathered_column(order, 1, facturi, kNract, groups.first_rows)});
  const std::vector<size_t> group_at = sorted_rows(order, {{0}, {1}}, &executor);
  std::vector<size_t> first_row_at(count);
  for_ranges(&executor, count, [&](size_t, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) first_row_at[i] = groups.first_rows[group_at[i]];
  });
  const RowLists members = group_members(groups);

  // The keys open the result, in their order, then the sums.
  Table out(kResultTable, result_columns());
  out.append_blanks(count);
  std::vector<RangedColumn> columns;
  for (size_t k = 0; k < keys.size(); ++k)
    columns.push_back(gathered_column(out, k, facturi, keys[k], first_row_at));
  for (size_t s = 0; s < sums.size(); ++s)
    columns.push_back({&out, keys.size() + s, [&, s](Table& piece, size_t begin, size_t end) {
                         for (size_t i = begin; i < end; ++i)
                           piece.set(i - begin, 0,
                                     sum_of_rows(facturi, members.of(group_at[i]), sums[s]));
                       }});
  build_columns_in_ranges(executor, columns);
  return out;
}

}  // namespace tallevo
