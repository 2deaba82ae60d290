#include <cassert>

#include "platform/relational/relational.h"
#include "platform/relational/relational_internal.h"

namespace tallevo {

using relational_internal::RowKey;
using relational_internal::RowKeyEqual;

std::vector<JoinedRow> left_join(const Table& left, const std::vector<size_t>& left_keys,
                                 const Table& right, const std::vector<size_t>& right_keys,
                                 JoinMatches matches) {
  assert(left_keys.size() == right_keys.size());
  // The index holds each distinct right key's first row; `next` chains the
  // later rows of the same key in table order (`last` is the end of the
  // chain that starts at a first row), so a probe walks only its matches.
  constexpr size_t kNone = relational_internal::RowIndex::kFree;
  relational_internal::RowIndex index(right.row_count());
  std::vector<size_t> next(right.row_count(), kNone), last(right.row_count(), kNone);
  const std::vector<size_t> right_hashes = relational_internal::row_hashes(right, right_keys);
  const RowKeyEqual equal;
  for (size_t r = 0; r < right.row_count(); ++r) {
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

  std::vector<JoinedRow> out;
  out.reserve(left.row_count());
  const std::vector<size_t> left_hashes = relational_internal::row_hashes(left, left_keys);
  for (size_t l = 0; l < left.row_count(); ++l) {
    const RowKey key{&left, &left_keys, l, left_hashes[l]};
    const size_t first = key.has_null() ? kNone : index.find(key.hash, [&](size_t f) {
      return equal(key, RowKey{&right, &right_keys, f, right_hashes[f]});
    });
    if (first == kNone) {
      out.push_back({l, std::nullopt});
      continue;
    }
    for (size_t r = first; r != kNone; r = next[r]) out.push_back({l, r});
  }
  return out;
}

}  // namespace tallevo
