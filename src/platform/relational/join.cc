#include <cassert>

#include "platform/relational/relational.h"
#include "platform/relational/relational_internal.h"

namespace tallevo {

using relational_internal::RowIndex;
using relational_internal::RowKey;
using relational_internal::RowKeyEqual;

std::vector<JoinedRow> left_join(const Table& left, const std::vector<size_t>& left_keys,
                                 const Table& right, const std::vector<size_t>& right_keys,
                                 JoinMatches matches, const Parallel& parallel) {
  assert(left_keys.size() == right_keys.size());
  constexpr size_t kNone = RowIndex::kFree;
  const size_t right_rows = right.row_count(), left_rows = left.row_count();
  std::vector<size_t> right_hashes(right_rows, 0);
  relational_internal::for_ranges(parallel, right_rows, [&](size_t, size_t begin, size_t end) {
    relational_internal::row_hashes(right, right_keys, begin, end, right_hashes);
  });

  // Each part of the hashes has an index of its own, built by a task of its
  // own, that holds each distinct right key's first row; `next` chains the
  // later rows of the same key in table order (`last` is the end of the
  // chain that starts at a first row), so a probe walks only its matches.
  // A part's task touches only the chains of its rows.
  const size_t parts = relational_internal::range_count(parallel, right_rows);
  std::vector<RowIndex> indexes(parts, RowIndex(0));
  std::vector<size_t> next(right_rows, kNone), last(right_rows, kNone);
  const RowKeyEqual equal;
  auto index_part = [&](size_t part) {
    auto mine = [&](size_t r) {
      return parts == 1 || relational_internal::hash_part(right_hashes[r], parts) == part;
    };
    size_t count = 0;
    for (size_t r = 0; r < right_rows; ++r) count += mine(r);
    RowIndex& index = indexes[part];
    index = RowIndex(count);
    for (size_t r = 0; r < right_rows; ++r) {
      if (!mine(r)) continue;
      const RowKey key{&right, &right_keys, r, right_hashes[r]};
      if (key.has_null()) continue;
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
    parallel.run(parts, index_part);

  // The left rows are probed in ranges, each range's pairs counted, then
  // written where the ranges before it end.
  std::vector<size_t> left_hashes(left_rows, 0), partner(left_rows, kNone);
  std::vector<size_t> pairs_before(relational_internal::range_count(parallel, left_rows) + 1, 0);
  relational_internal::for_ranges(parallel, left_rows, [&](size_t range, size_t begin, size_t end) {
    relational_internal::row_hashes(left, left_keys, begin, end, left_hashes);
    size_t pairs = 0;
    for (size_t l = begin; l < end; ++l) {
      const RowKey key{&left, &left_keys, l, left_hashes[l]};
      if (!key.has_null()) {
        RowIndex& index = indexes[parts == 1 ? 0 : relational_internal::hash_part(key.hash, parts)];
        partner[l] = index.find(key.hash, [&](size_t f) {
          return equal(key, RowKey{&right, &right_keys, f, right_hashes[f]});
        });
      }
      if (partner[l] == kNone) {
        ++pairs;
        continue;
      }
      for (size_t r = partner[l]; r != kNone; r = next[r]) ++pairs;
    }
    pairs_before[range + 1] = pairs;
  });
  for (size_t i = 1; i < pairs_before.size(); ++i) pairs_before[i] += pairs_before[i - 1];

  std::vector<JoinedRow> out(pairs_before.back());
  relational_internal::for_ranges(parallel, left_rows, [&](size_t range, size_t begin, size_t end) {
    size_t at = pairs_before[range];
    for (size_t l = begin; l < end; ++l) {
      if (partner[l] == kNone) {
        out[at++] = {l, std::nullopt};
        continue;
      }
      for (size_t r = partner[l]; r != kNone; r = next[r]) out[at++] = {l, r};
    }
  });
  return out;
}

}  // namespace tallevo
