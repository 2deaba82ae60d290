#include <cassert>
#include <unordered_map>

#include "platform/relational/relational.h"
#include "platform/relational/relational_internal.h"

namespace tallevo {
namespace {

using relational_internal::RowKey;
using relational_internal::RowKeyEqual;
using relational_internal::RowKeyHash;

// A running sum: exact while only N and I values take part; a double turns
// the result into a double.
class Sum {
 public:
  void add(const Value& v) {
    if (const auto* d = std::get_if<Decimal>(&v)) {
      exact_ = exact_ + *d;
    } else if (const auto* i = std::get_if<int32_t>(&v)) {
      exact_ = exact_ + Decimal::from_int(*i);
    } else if (const auto* b = std::get_if<double>(&v)) {
      binary_ += *b;
      has_binary_ = true;
    } else {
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

struct Group {
  size_t first_row;
  std::vector<Sum> sums;
};

}  // namespace

void group_sum(const Table& source, const std::vector<size_t>& keys,
               const std::vector<size_t>& sums, Table& out) {
  assert(out.column_count() == keys.size() + sums.size());
  std::unordered_map<RowKey, size_t, RowKeyHash, RowKeyEqual> index(
      source.row_count() + 1, RowKeyHash{}, RowKeyEqual{.nulls_match = true});
  std::vector<Group> groups;
  for (size_t r = 0; r < source.row_count(); ++r) {
    auto [it, inserted] = index.try_emplace(RowKey{&source, &keys, r}, groups.size());
    if (inserted) groups.push_back({r, std::vector<Sum>(sums.size())});
    Group& g = groups[it->second];
    for (size_t s = 0; s < sums.size(); ++s) g.sums[s].add(source.at(r, sums[s]));
  }

  out.reserve_rows(out.row_count() + groups.size());
  for (const Group& g : groups) {
    std::vector<Value> row;
    row.reserve(out.column_count());
    for (size_t k : keys) row.push_back(source.at(g.first_row, k));
    for (const Sum& s : g.sums) row.push_back(s.result());
    out.append(std::move(row));
  }
}

}  // namespace tallevo
