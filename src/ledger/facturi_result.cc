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
  const RowGroups groups =
      group_rows(facturi, keys,
                 {.parts = static_cast<size_t>(std::max(options.threads, 1)),
                  .run = [&](size_t count, const std::function<void(size_t)>& task) {
                    run_tasks(options.threads, count, task);
                  }});
  const size_t count = groups.first_rows.size();

  // The groups are put in order before any column is gathered: by dataact
  // and nract of their first rows, which are the result's values, each
  // group's index riding along.
  const std::vector<Column> all = facturi_columns();
  Table order(kResultTable, {all[kDataact], all[kNract], {"grupa", ColumnType::kInteger, 10}});
  order.append_blanks(count);
  order.gather_column(0, 0, facturi, kDataact, groups.first_rows);
  order.gather_column(1, 0, facturi, kNract, groups.first_rows);
  for (size_t g = 0; g < count; ++g) order.set(g, 2, static_cast<int32_t>(g));
  order_by(order, {{0}, {1}});
  std::vector<size_t> group_at(count), first_row_at(count);
  for (size_t i = 0; i < count; ++i) {
    group_at[i] = static_cast<size_t>(order.integer(i, 2));
    first_row_at[i] = groups.first_rows[group_at[i]];
  }

  // The keys open the result, in their order, then the sums.
  Table out(kResultTable, result_columns());
  out.reserve_rows(count);
  out.append_blanks(count);
  std::vector<std::function<void()>> columns;
  for (size_t k = 0; k < keys.size(); ++k)
    columns.push_back([&, k] { out.gather_column(k, 0, facturi, keys[k], first_row_at); });
  for (size_t s = 0; s < sums.size(); ++s) {
    columns.push_back([&, s] {
      std::vector<Value> totals = group_totals(facturi, groups, sums[s]);
      for (size_t i = 0; i < count; ++i)
        out.set(i, keys.size() + s, std::move(totals[group_at[i]]));
    });
  }
  build_columns(options.threads, columns);
  return out;
}

}  // namespace tallevo
