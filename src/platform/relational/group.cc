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

}  // namespace

void group_sum(const Table& source, const std::vector<size_t>& keys,
               const std::vector<size_t>& sums, Table& out) {
  assert(out.column_count() == keys.size() + sums.size());
  std::unordered_map<RowKey, size_t, RowKeyHash, RowKeyEqual> index(
      source.row_count() + 1, RowKeyHash{}, RowKeyEqual{.nulls_match = true});
  // Each group's first row, and its sums side by side.
  const std::vector<size_t> hashes = relational_internal::row_hashes(source, keys);
  std::vector<size_t> first_rows;
  std::vector<Sum> totals;
  for (size_t r = 0; r < source.row_count(); ++r) {
    auto [it, inserted] =
        index.try_emplace(RowKey{&source, &keys, r, hashes[r]}, first_rows.size());
    if (inserted) {
      first_rows.push_back(r);
      totals.resize(totals.size() + sums.size());
    }
    Sum* group = totals.data() + it->second * sums.size();
    for (size_t s = 0; s < sums.size(); ++s) group[s].add(source, r, sums[s]);
  }

  const size_t first = out.append_blanks(first_rows.size());
  for (size_t k = 0; k < keys.size(); ++k) out.gather_column(k, first, source, keys[k], first_rows);
  for (size_t g = 0; g < first_rows.size(); ++g)
    for (size_t s = 0; s < sums.size(); ++s)
      out.set(first + g, keys.size() + s, totals[g * sums.size() + s].result());
}

}  // namespace tallevo
