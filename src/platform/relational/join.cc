#include <algorithm>
#include <cassert>
#include <cstdint>

#include "platform/relational/relational.h"
#include "platform/relational/relational_internal.h"

namespace tallevo {

using relational_internal::RowIndex;
using relational_internal::RowKey;
using relational_internal::RowKeyEqual;

std::vector<JoinedRow> left_join(const Table& left, const std::vector<size_t>& left_keys,
                                 const Table& right, const std::vector<size_t>& right_keys,
                                 JoinMatches matches, Executor* executor) {
  assert(left_keys.size() == right_keys.size());
  constexpr size_t kNone = RowIndex::kFree;
  const size_t right_rows = right.row_count(), left_rows = left.row_count();
  const size_t parts = RowRanges(executor, right_rows).count();
  std::vector<size_t> right_hashes(right_rows, 0);
  // The part of each right row; a key that holds a null is in none.
  std::vector<uint32_t> right_parts(right_rows);
  for_ranges(executor, right_rows, [&](size_t, size_t begin, size_t end) {
    relational_internal::row_hashes(right, right_keys, begin, end, right_hashes);
    for (size_t r = begin; r < end; ++r)
      right_parts[r] =
          RowKey{&right, &right_keys, r, right_hashes[r]}.has_null()
              ? static_cast<uint32_t>(parts)
              : static_cast<uint32_t>(relational_internal::hash_part(right_hashes[r], parts));
  });
  const RowLists by_part = relational_internal::rows_by_part(executor, right_parts, parts);

  // Each part of the hashes has an index of its own, built by a task of its
  // own, that holds each distinct right key's first row; `next` chains the
  // later rows of the same key in table order (`last` is the end of the
  // chain that starts at a first row), so a probe walks only its matches.
  // A part's task touches only the chains of its rows.
  std::vector<RowIndex> indexes(parts, RowIndex(0));
  std::vector<size_t> next(right_rows, kNone), last(right_rows, kNone);
  const RowKeyEqual equal;
  auto index_part = [&](size_t part) {
    RowIndex& index = indexes[part];
    index = RowIndex(by_part.of(part).size());
    for (size_t r : by_part.of(part)) {
      const RowKey key{&right, &right_keys, r, right_hashes[r]};
      size_t& first = index.find(key.hash, [&](size_t f) {
        return equal(RowKey{&right, &right_keys, f, right_hashes[f]}, key);
      });
      if (first == kNone) {
        first = last[r] = r;
      } else if (matches == JoinMatches::kAll) {
        next[last[first]] = r;
        last[first] = r;
      }
    }
  };
  if (parts == 1)
    index_part(0);
  else
    executor->run(parts, index_part);

  // The left rows are probed in ranges, each range's pairs kept apart, then
  // put one range after another.
  const size_t ranges = RowRanges(executor, left_rows).count();
  std::vector<std::vector<JoinedRow>> pairs(ranges);
  std::vector<size_t> left_hashes(left_rows, 0);
  for_ranges(executor, left_rows, [&](size_t range, size_t begin, size_t end) {
    relational_internal::row_hashes(left, left_keys, begin, end, left_hashes);
    std::vector<JoinedRow>& mine = pairs[range];
    mine.reserve(end - begin);
    size_t first = kNone;
    for (size_t l = begin; l < end; ++l) {
      const RowKey key{&left, &left_keys, l, left_hashes[l]};
      // A row of the key of the row before (the lines of one invoice) has
      // its partners.
      if (l == begin || !equal(key, RowKey{&left, &left_keys, l - 1, left_hashes[l - 1]})) {
        RowIndex& index = indexes[parts == 1 ? 0 : relational_internal::hash_part(key.hash, parts)];
        first = key.has_null() ? kNone : index.find(key.hash, [&](size_t f) {
          return equal(key, RowKey{&right, &right_keys, f, right_hashes[f]});
        });
      }
      if (first == kNone) {
        mine.push_back({l, std::nullopt});
        continue;
      }
      for (size_t r = first; r != kNone; r = next[r]) mine.push_back({l, r});
    }
  });
  if (ranges == 1) return std::move(pairs[0]);
  std::vector<size_t> before(ranges + 1, 0);
  for (size_t i = 0; i < ranges; ++i) before[i + 1] = before[i] + pairs[i].size();
  std::vector<JoinedRow> out(before.back());
  executor->run(ranges, [&](size_t range) {
    std::copy(pairs[range].begin(), pairs[range].end(), out.begin() + before[range]);
    pairs[range] = {};
  });
  return out;
}

}  // namespace tallevo
