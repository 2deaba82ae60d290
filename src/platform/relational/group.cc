#include <algorithm>
#include <cassert>
#include <cstdint>

#include "platform/relational/relational.h"
#include "platform/relational/relational_internal.h"

namespace tallevo {
namespace {

using relational_internal::RowKey;
using relational_internal::RowKeyEqual;

// A running sum: exact while only N and I values take part; a double turns
// the result into a double.
class Sum {
 public:
  // Adds the cell unless it is null or no number.
  void add(const Table& table, size_t row, size_t col) {
    if (table.is_null(row, col)) return;
    switch (table.columns()[col].type) {
      case ColumnType::kNumeric:
        exact_ = exact_ + table.decimal(row, col);
        break;
      case ColumnType::kInteger:
        exact_ = exact_ + Decimal::from_int(table.integer(row, col));
        break;
      case ColumnType::kDouble:
        binary_ += table.real(row, col);
        has_binary_ = true;
        break;
      default:
        return;
    }
    empty_ = false;
  }

  Value result() const {
    if (empty_) return Null{};
    if (has_binary_) return exact_.to_double() + binary_;
    return exact_;
  }

 private:
  Decimal exact_;
  double binary_ = 0;
  bool has_binary_ = false;
  bool empty_ = true;
};

// Sets repeats[r] for each row r of [begin, end), r > 0, that has the key
// of the row before: the hashes first, then column by column.
void rows_repeating(const Table& source, const std::vector<size_t>& keys,
                    const std::vector<size_t>& hashes, size_t begin, size_t end,
                    std::vector<char>& repeats) {
  for (size_t r = std::max<size_t>(begin, 1); r < end; ++r) repeats[r] = hashes[r] == hashes[r - 1];
  for (size_t k : keys) relational_internal::same_as_row_before(source, k, begin, end, repeats);
}

// group_rows() over RowRanges::parts(executor) tasks. The rows are hashed in ranges;
// each row that does not repeat the key of the row before finds its
// group's first row in the index of one part of the hashes, every part
// indexed by a task of its own that keeps what it finds to itself; group
// numbers then go out in row order, so that they are those of the one-task
// walk.
RowGroups group_rows_in_parts(const Table& source, const std::vector<size_t>& keys,
                              Executor* executor) {
  const size_t rows = source.row_count(), parts = RowRanges::parts(executor);
  const size_t range = (rows + parts - 1) / parts;
  std::vector<size_t> hashes(rows, 0);
  std::vector<uint32_t> part_of(rows);
  std::vector<char> repeats(rows, 0);
  const RowKeyEqual equal{.nulls_match = true};
  auto same_key = [&](size_t a, size_t b) {
    return equal(RowKey{&source, &keys, a, hashes[a]}, RowKey{&source, &keys, b, hashes[b]});
  };
  auto in_range = [&](size_t part, auto step) {
    const size_t begin = std::min(rows, part * range), end = std::min(rows, begin + range);
    step(begin, end);
  };
  executor->run(parts, [&](size_t part) {
    in_range(part, [&](size_t begin, size_t end) {
      relational_internal::row_hashes(source, keys, begin, end, hashes);
      for (size_t r = begin; r < end; ++r)
        part_of[r] = static_cast<uint32_t>(relational_internal::hash_part(hashes[r], parts));
    });
  });
  // A row that repeats the row before is in no part.
  executor->run(parts, [&](size_t part) {
    in_range(part, [&](size_t begin, size_t end) {
      rows_repeating(source, keys, hashes, begin, end, repeats);
      for (size_t r = begin; r < end; ++r)
        if (repeats[r]) part_of[r] = static_cast<uint32_t>(parts);
    });
  });
  const RowLists by_part = relational_internal::rows_by_part(executor, part_of, parts);
  // The first row of the group of each row of a part.
  std::vector<std::vector<size_t>> part_firsts(parts);
  executor->run(parts, [&](size_t part) {
    const std::span<const size_t> mine = by_part.of(part);
    std::vector<size_t>& firsts = part_firsts[part];
    firsts.reserve(mine.size());
    relational_internal::RowIndex index(mine.size());
    for (size_t r : mine) {
      size_t& first = index.find(hashes[r], [&](size_t f) { return same_key(f, r); });
      if (first == relational_internal::RowIndex::kFree) first = r;
      firsts.push_back(first);
    }
  });
  RowGroups groups;
  groups.group_of_row.resize(rows);
  std::vector<size_t> taken(parts, 0);
  for (size_t r = 0; r < rows; ++r) {
    if (repeats[r]) {
      groups.group_of_row[r] = groups.group_of_row[r - 1];
      continue;
    }
    const size_t first = part_firsts[part_of[r]][taken[part_of[r]]++];
    if (first == r) {
      groups.group_of_row[r] = groups.first_rows.size();
      groups.first_rows.push_back(r);
    } else {
      groups.group_of_row[r] = groups.group_of_row[first];
    }
  }
  return groups;
}

}  // namespace

RowGroups group_rows(const Table& source, const std::vector<size_t>& keys, Executor* executor) {
  const size_t rows = source.row_count();
  const size_t parts = RowRanges::parts(executor);
  if (parts > 1 && rows >= 2 * parts) return group_rows_in_parts(source, keys, executor);
  const std::vector<size_t> hashes = relational_internal::row_hashes(source, keys);
  const RowKeyEqual equal{.nulls_match = true};
  auto same_key = [&](size_t a, size_t b) {
    return equal(RowKey{&source, &keys, a, hashes[a]}, RowKey{&source, &keys, b, hashes[b]});
  };
  std::vector<char> repeats(rows, 0);
  rows_repeating(source, keys, hashes, 0, rows, repeats);
  // The index holds each group's first row.
  relational_internal::RowIndex index(rows);
  RowGroups groups;
  groups.group_of_row.reserve(rows);
  for (size_t r = 0; r < rows; ++r) {
    // A row of the key of the row before, the common case, needs no probe.
    if (repeats[r]) {
      groups.group_of_row.push_back(groups.group_of_row.back());
      continue;
    }
    size_t& first = index.find(hashes[r], [&](size_t f) { return same_key(f, r); });
    if (first == relational_internal::RowIndex::kFree) {
      first = r;
      groups.group_of_row.push_back(groups.first_rows.size());
      groups.first_rows.push_back(r);
    } else {
      groups.group_of_row.push_back(groups.group_of_row[first]);
    }
  }
  return groups;
}

RowLists group_members(const RowGroups& groups) {
  return relational_internal::rows_by_part(nullptr, groups.group_of_row, groups.first_rows.size());
}

Value sum_of_rows(const Table& source, std::span<const size_t> rows, size_t column) {
  Sum total;
  for (size_t r : rows) total.add(source, r, column);
  return total.result();
}

std::vector<Value> group_totals(const Table& source, const RowGroups& groups, size_t column,
                                Executor* executor) {
  const size_t count = groups.first_rows.size(), rows = source.row_count();
  std::vector<Value> out(count);
  if (RowRanges(executor, count).count() == 1) {
    std::vector<Sum> totals(count);
    for (size_t r = 0; r < rows; ++r) totals[groups.group_of_row[r]].add(source, r, column);
    for (size_t g = 0; g < count; ++g) out[g] = totals[g].result();
    return out;
  }
  // Ranges of groups add up apart, each group's rows in row order.
  const RowLists members = group_members(groups);
  for_ranges(executor, count, [&](size_t, size_t begin, size_t end) {
    for (size_t g = begin; g < end; ++g) out[g] = sum_of_rows(source, members.of(g), column);
  });
  return out;
}

void group_sum(const Table& source, const std::vector<size_t>& keys,
               const std::vector<size_t>& sums, Table& out) {
  assert(out.column_count() == keys.size() + sums.size());
  const RowGroups groups = group_rows(source, keys);
  const size_t first = out.append_blanks(groups.first_rows.size());
  for (size_t k = 0; k < keys.size(); ++k)
    out.gather_column(k, first, source, keys[k], groups.first_rows);
  for (size_t s = 0; s < sums.size(); ++s) {
    std::vector<Value> totals = group_totals(source, groups, sums[s]);
    for (size_t g = 0; g < totals.size(); ++g)
      out.set(first + g, keys.size() + s, std::move(totals[g]));
  }
}

}  // namespace tallevo
