#include <cassert>
#include <unordered_map>

#include "platform/relational/relational.h"
#include "platform/relational/relational_internal.h"

namespace tallevo {

using relational_internal::RowKey;
using relational_internal::RowKeyEqual;
using relational_internal::RowKeyHash;

std::vector<JoinedRow> left_join(const Table& left, const std::vector<size_t>& left_keys,
                                 const Table& right, const std::vector<size_t>& right_keys,
                                 JoinMatches matches) {
  assert(left_keys.size() == right_keys.size());
  // Each distinct right key maps to its first row; `next` chains the later
  // rows of the same key in table order, so a probe walks only its matches.
  constexpr size_t kNone = static_cast<size_t>(-1);
  struct Chain {
    size_t first;
    size_t last;
  };
  std::unordered_map<RowKey, Chain, RowKeyHash, RowKeyEqual> index(right.row_count() * 2 + 1,
                                                                   RowKeyHash{}, RowKeyEqual{});
  std::vector<size_t> next(right.row_count(), kNone);
  const std::vector<size_t> right_hashes = relational_internal::row_hashes(right, right_keys);
  for (size_t r = 0; r < right.row_count(); ++r) {
    RowKey key{&right, &right_keys, r, right_hashes[r]};
    if (key.has_null()) continue;
    auto [it, inserted] = index.try_emplace(key, Chain{r, r});
    if (inserted || matches == JoinMatches::kFirst) continue;
    next[it->second.last] = r;
    it->second.last = r;
  }

  std::vector<JoinedRow> out;
  out.reserve(left.row_count());
  const std::vector<size_t> left_hashes = relational_internal::row_hashes(left, left_keys);
  for (size_t l = 0; l < left.row_count(); ++l) {
    RowKey key{&left, &left_keys, l, left_hashes[l]};
    auto it = key.has_null() ? index.end() : index.find(key);
    if (it == index.end()) {
      out.push_back({l, std::nullopt});
      continue;
    }
    for (size_t r = it->second.first; r != kNone; r = next[r]) out.push_back({l, r});
  }
  return out;
}

}  // namespace tallevo
