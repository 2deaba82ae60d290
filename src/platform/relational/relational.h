// Relational steps over typed tables: left join, conditional update,
// grouping with sums and stable ordering, with the value comparisons they
// share.
//
// Texts compare by the run-wide rule of the relational steps: equal once
// trailing blanks are set aside, letter case counts, no prefix match. Numbers
// compare by value whatever their kind (N, I, B; a double as its shortest
// decimal). A null never satisfies an equality or containment test, yet all
// nulls of a key column form one group. Joins and grouping hash their keys,
// read in place from the typed columns, so their cost is linear in the rows;
// ordering sorts row indices and then gathers each column once.
//
//   auto pairs = left_join(lines, {nr}, addresses, {nr}, JoinMatches::kFirst);
//   for (const JoinedRow& p : pairs) out.append({lines.at(p.left, 0),
//                                                partner_value(addresses, p.right, 1)});
#pragma once

#include <compare>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/executor/executor.h"
#include "platform/table/table.h"

namespace tallevo {

// Whether `a` equals `b` by the rules above; false when either is null or
// the two are of unrelated kinds (a text and a number, say).
bool values_equal(const Value& a, const Value& b);

// Whether `value` is a text that contains `needle` (case-sensitive). A null,
// or a value of another kind, contains nothing.
bool value_contains(const Value& value, std::string_view needle);

// Total order for sorting: nulls first, then texts byte-wise with trailing
// blanks set aside, numbers by value, dates with the empty date first.
// Values of unrelated kinds order by kind.
std::weak_ordering compare_values(const Value& a, const Value& b);

// A step given an executor spreads its work over the RowRanges::parts of
// it; without one it works on the caller's thread alone. Every result is the
// same for any number of threads.

enum class JoinMatches {
  kAll,    // each matching right row gives a pair
  kFirst,  // only the first matching right row (in right's order) gives one
};

// A row of a left join: the left row and its partner in the right table, or
// no partner (the right table's columns are null for it).
struct JoinedRow {
  size_t left;
  std::optional<size_t> right;
};

// Left join of `left` with `right` on equal keys (left_keys[i] against
// right_keys[i]). Gives every left row in order, paired with each matching
// right row in right's order, or once without a partner when none matches.
// A key holding a null matches nothing. With an executor of several threads,
// the right rows are indexed and the left rows probed in ranges; the pairs
// are the same. REQUIRES: both key lists have the same length and name
// existing columns.
std::vector<JoinedRow> left_join(const Table& left, const std::vector<size_t>& left_keys,
                                 const Table& right, const std::vector<size_t>& right_keys,
                                 JoinMatches matches = JoinMatches::kAll,
                                 Executor* executor = nullptr);

// The value of `column` in `row` of `table`, or null when there is no row.
inline Value partner_value(const Table& table, std::optional<size_t> row, size_t column) {
  return row ? table.at(*row, column) : Value{Null{}};
}

// Sets `column` to `value(table, row)` (conformed) on every row for which
// `condition(table, row)` holds, row by row in order; returns the number of
// rows set.
size_t update_where(Table& table, const std::function<bool(const Table&, size_t)>& condition,
                    size_t column, const std::function<Value(const Table&, size_t)>& value);
// The same with one value for every row.
size_t update_where(Table& table, const std::function<bool(const Table&, size_t)>& condition,
                    size_t column, const Value& value);

// Groups the rows of `source` by the `keys` columns and appends one row per
// group to `out`, in order of each group's first row: the key values of that
// first row, then for each `sums` column the sum over the group. Keys are
// equal as by values_equal, except that nulls group together. A sum skips
// nulls (and values that are no numbers) and is null when it has nothing to
// add; it is exact unless a double takes part. REQUIRES: `out` has
// keys.size() + sums.size() columns.
void group_sum(const Table& source, const std::vector<size_t>& keys,
               const std::vector<size_t>& sums, Table& out);

// The groups that group_sum() forms: each group's first row, in the order
// of those rows, and the group of every row of the table.
struct RowGroups {
  std::vector<size_t> first_rows;
  std::vector<size_t> group_of_row;
};

RowGroups group_rows(const Table& source, const std::vector<size_t>& keys,
                     Executor* executor = nullptr);

// The sums of `column` over each of `groups` of the rows of `source`, as
// group_sum() gives them. REQUIRES: `groups` is what group_rows() gave for
// `source`.
std::vector<Value> group_totals(const Table& source, const RowGroups& groups, size_t column,
                                Executor* executor = nullptr);

// Rows listed by a number given to each (its group, its part), each list
// in row order: those of number n are rows[starts[n]] .. rows[starts[n + 1] - 1].
struct RowLists {
  std::vector<size_t> starts;
  std::vector<size_t> rows;

  std::span<const size_t> of(size_t n) const {
    return std::span(rows).subspan(starts[n], starts[n + 1] - starts[n]);
  }
};
// The rows of each group of `groups`, group by group.
RowLists group_members(const RowGroups& groups);

// The sum of `column` over `rows` of `source`, added in their order, as
// group_sum() gives it for a group of those rows.
Value sum_of_rows(const Table& source, std::span<const size_t> rows, size_t column);

struct SortKey {
  size_t column;
  bool descending = false;
};

// The order of the rows of `table` by the keys, as order_by() puts them:
// row i of the ordered table is row order[i] (see there).
std::vector<size_t> sorted_rows(const Table& table, const std::vector<SortKey>& keys,
                                Executor* executor = nullptr);

// Reorders the rows of `table` by the keys (compare_values, the first key
// first); rows that compare equal keep their order. The rows are sorted as
// indices (in ranges, merged in order, on an executor of several threads),
// then every column is gathered once (Table::reorder_rows).
void order_by(Table& table, const std::vector<SortKey>& keys, Executor* executor = nullptr);

}  // namespace tallevo
