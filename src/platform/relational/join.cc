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
                                 JoinMatches matches, const Parallel& parallel) {
  assert(left_keys.size() == right_keys.size());
  constexpr size_t kNone = RowIndex::kFree;
  const size_t right_rows = right.row_count(), left_rows = left.row_count();
  const size_t parts = relational_internal::range_count(parallel, right_rows);
  std::vector<size_t> right_hashes(right_rows, 0);
  std::vector<uint32_t> right_parts(parts > 1 ? right_rows : 0);
  relational_internal::for_ranges(parallel, right_rows, [&](size_t, size_t begin, size_t end) {
    relational_internal::row_hashes(right, right_keys, begin, end, right_hashes);
    if (parts > 1)
      for (size_t r = begin; r < end; ++r)
        right_parts[r] =
            static_cast<uint32_t>(relational_internal::hash_part(right_hashes[r], parts));
  });

  // Each part of the hashes has rows of its own, in table order, indexed
  // by a task of its own that touches nothing of the other parts. The index
  // holds each distinct right key's first row (as its place among the
  // part's rows); `next` chains the later rows of the same key in table
  // order, so a probe walks only its matches.
  struct Part {
    std::vector<size_t> rows, next;
    RowIndex index{0};
  };
  std::vector<Part> in_parts(parts);
  const RowKeyEqual equal;
  auto index_part = [&](size_t p) {
    Part& part = in_parts[p];
    for (size_t r = 0; r < right_rows; ++r)
      if ((parts == 1 || right_parts[r] == p) &&
          !RowKey{&right, &right_keys, r, right_hashes[r]}.has_null())
        part.rows.push_back(r);
    const size_t count = part.rows.size();
    part.index = RowIndex(count);
    part.next.assign(count, kNone);
    std::vector<size_t> last(count, kNone);  // the end of the chain of a first row
    for (size_t i = 0; i < count; ++i) {
      const size_t r = part.rows[i];
      const RowKey key{&right, &right_keys, r, right_hashes[r]};
      size_t& first = part.index.find(key.hash, [&](size_t f) {
        const size_t row = part.rows[f];
        return equal(RowKey{&right, &right_keys, row, right_hashes[row]}, key);
      });
      if (first == kNone) {
        first = last[i] = i;
      } else if (matches == JoinMatches::kAll) {
        part.next[last[first]] = i;
        last[first] = i;
      }
    }
  };
  if (parts == 1)
    index_part(0);
  else
    parallel.run(parts, index_part);
  auto part_of = [&](size_t hash) -> Part& {
    return in_parts[parts == 1 ? 0 : relational_internal::hash_part(hash, parts)];
  };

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
        Part& part = part_of(key.hash);
        partner[l] = part.index.find(key.hash, [&](size_t f) {
          const size_t row = part.rows[f];
          return equal(key, RowKey{&right, &right_keys, row, right_hashes[row]});
        });
      }
      if (partner[l] == kNone) {
        ++pairs;
        continue;
      }
      for (size_t i = partner[l]; i != kNone; i = part_of(key.hash).next[i]) ++pairs;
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
      const Part& part = part_of(left_hashes[l]);
      for (size_t i = partner[l]; i != kNone; i = part.next[i]) out[at++] = {l, part.rows[i]};
    }
  });
  return out;
}

}  // namespace tallevo
