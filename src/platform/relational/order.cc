#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <span>

#include "platform/relational/relational.h"
#include "platform/relational/relational_internal.h"

namespace tallevo {
namespace {

// The order of two rows by the sort keys. The keys of D, I and N columns
// (N while every value has the column's decimals and fits 64 bits) are read
// once into a vector of numbers that order as the values do; the others
// are compared cell by cell.
class RowOrder {
 public:
  RowOrder(const Table& table, const std::vector<SortKey>& keys, Executor* executor)
      : table_(table) {
    for (const SortKey& k : keys) keys_.push_back(read_key(k, executor));
  }

  bool operator()(size_t a, size_t b) const {
    for (const Key& k : keys_) {
      std::weak_ordering c = std::weak_ordering::equivalent;
      if (k.numbers.empty()) {
        c = relational_internal::compare_cells(table_, k.column, a, b);
      } else {
        const bool a_null = table_.is_null(a, k.column), b_null = table_.is_null(b, k.column);
        c = a_null || b_null ? !a_null <=> !b_null : k.numbers[a] <=> k.numbers[b];
      }
      if (c != 0) return k.descending ? c > 0 : c < 0;
    }
    return false;
  }

 private:
  struct Key {
    size_t column;
    bool descending;
    std::vector<int64_t> numbers;  // empty: compared cell by cell
  };

  Key read_key(const SortKey& k, Executor* executor) const {
    Key key{k.column, k.descending, {}};
    const Column& column = table_.columns()[k.column];
    if (column.type != ColumnType::kDate && column.type != ColumnType::kInteger &&
        column.type != ColumnType::kNumeric)
      return key;
    const size_t rows = table_.row_count();
    key.numbers.resize(rows);
    std::vector<char> fits(RowRanges(executor, rows).count(), 1);
    for_ranges(executor, rows, [&](size_t range, size_t begin, size_t end) {
      for (size_t r = begin; r < end; ++r) {
        if (column.type == ColumnType::kDate) {
          key.numbers[r] = table_.date(r, k.column).days_since_1970();
        } else if (column.type == ColumnType::kInteger) {
          key.numbers[r] = table_.integer(r, k.column);
        } else {
          const Decimal d = table_.decimal(r, k.column);
          const __int128 units = d.units();
          if (d.scale() != column.decimals || units < std::numeric_limits<int64_t>::min() ||
              units > std::numeric_limits<int64_t>::max()) {
            fits[range] = 0;
            return;
          }
          key.numbers[r] = static_cast<int64_t>(units);
        }
      }
    });
    if (std::find(fits.begin(), fits.end(), 0) != fits.end()) key.numbers.clear();
    return key;
  }

  const Table& table_;
  std::vector<Key> keys_;
};

// The first row of `b` that a stable merge of the sorted runs `a` and `b`
// (a's rows first among equals) puts at or after output position `d`,
// given as the number of rows of `a` before it.
template <class Less>
size_t rows_of_first_run(std::span<const size_t> a, std::span<const size_t> b, size_t d,
                         const Less& less) {
  size_t lo = d > b.size() ? d - b.size() : 0, hi = std::min(d, a.size());
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (!less(b[d - mid - 1], a[mid]))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Sorts `order` stably by `less`: ranges sorted apart, then adjacent runs
// merged pairwise, each merge split at equal shares of its output.
template <class Less>
void stable_sort_in_ranges(std::vector<size_t>& order, const Less& less, Executor* executor) {
  const size_t rows = order.size(), ranges = RowRanges(executor, rows).count();
  for_ranges(executor, rows, [&](size_t, size_t begin, size_t end) {
    std::stable_sort(order.begin() + begin, order.begin() + end, less);
  });
  std::vector<size_t> bounds;
  for (size_t i = 0; i <= ranges; ++i) bounds.push_back(RowRanges(rows, ranges).begin(i));
  std::vector<size_t> merged(rows);
  while (bounds.size() > 2) {
    const size_t runs = bounds.size() - 1, pairs = runs / 2;
    const size_t pieces = std::max<size_t>(1, ranges / pairs);
    executor->run(pairs * pieces + runs % 2, [&](size_t task) {
      if (task == pairs * pieces) {
        // The odd run at the end goes over as it is.
        std::copy(order.begin() + bounds[runs - 1], order.end(), merged.begin() + bounds[runs - 1]);
        return;
      }
      const size_t pair = task / pieces, piece = task % pieces;
      const size_t begin = bounds[2 * pair], middle = bounds[2 * pair + 1],
                   end = bounds[2 * pair + 2];
      const std::span<const size_t> a(order.data() + begin, middle - begin),
          b(order.data() + middle, end - middle);
      const size_t length = end - begin;
      const size_t from = RowRanges(length, pieces).begin(piece),
                   to = RowRanges(length, pieces).begin(piece + 1);
      const size_t a_from = rows_of_first_run(a, b, from, less),
                   a_to = rows_of_first_run(a, b, to, less);
      std::merge(a.begin() + a_from, a.begin() + a_to, b.begin() + (from - a_from),
                 b.begin() + (to - a_to), merged.begin() + begin + from, less);
    });
    order.swap(merged);
    std::vector<size_t> next_bounds;
    for (size_t i = 0; i < bounds.size(); i += 2) next_bounds.push_back(bounds[i]);
    if (next_bounds.back() != rows) next_bounds.push_back(rows);
    bounds.swap(next_bounds);
  }
}

}  // namespace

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

std::vector<size_t> sorted_rows(const Table& table, const std::vector<SortKey>& keys,
                                Executor* executor) {
  std::vector<size_t> order(table.row_count());
  std::iota(order.begin(), order.end(), size_t{0});
  const RowOrder row_order(table, keys, executor);
  // The sort copies its comparison often: it holds a reference.
  const auto less = [&row_order](size_t a, size_t b) { return row_order(a, b); };
  stable_sort_in_ranges(order, less, executor);
  return order;
}

void order_by(Table& table, const std::vector<SortKey>& keys, Executor* executor) {
  const std::vector<size_t> order = sorted_rows(table, keys, executor);
  if (std::is_sorted(order.begin(), order.end())) return;
  table.reorder_rows(order);
}

}  // namespace tallevo
