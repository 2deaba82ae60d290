#include <algorithm>
#include <numeric>

#include "platform/relational/relational.h"
#include "platform/relational/relational_internal.h"

namespace tallevo {

size_t update_where(Table& table, const std::function<bool(const Table&, size_t)>& condition,
                    size_t column, const std::function<Value(const Table&, size_t)>& value) {
  size_t set = 0;
  for (size_t r = 0; r < table.row_count(); ++r) {
    if (!condition(table, r)) continue;
    table.set(r, column, value(table, r));
    ++set;
  }
  return set;
}

size_t update_where(Table& table, const std::function<bool(const Table&, size_t)>& condition,
                    size_t column, const Value& value) {
  return update_where(table, condition, column, [&](const Table&, size_t) { return value; });
}

void order_by(Table& table, const std::vector<SortKey>& keys) {
  std::vector<size_t> order(table.row_count());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    for (const SortKey& k : keys) {
      auto c = relational_internal::compare_cells(table, k.column, a, b);
      if (c != 0) return k.descending ? c > 0 : c < 0;
    }
    return false;
  });
  if (std::is_sorted(order.begin(), order.end())) return;
  table.reorder_rows(order);
}

}  // namespace tallevo
