// Hashing and comparison of table cells in place, shared by the join, the
// grouping and the ordering: they read the typed columns and build no Value
// for texts, N, I and D cells.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/relational/relational.h"
#include "platform/table/table.h"

namespace tallevo::relational_internal {

// A hash consistent with values_equal (texts without their trailing blanks,
// numbers by value whatever their kind) that also gives nulls one hash;
// cell_hash(t, r, c) == value_hash(t.at(r, c)).
size_t value_hash(const Value& value);
size_t cell_hash(const Table& table, size_t row, size_t col);

// Whether two cells are the same key: values_equal of their values, or both
// null when `nulls_match`.
bool cells_equal(const Table& a, size_t a_row, size_t a_col, const Table& b, size_t b_row,
                 size_t b_col, bool nulls_match);

// compare_values of two cells of one column.
std::weak_ordering compare_cells(const Table& table, size_t col, size_t a_row, size_t b_row);

// The hashes of the keys of every row of `table`: the cell hashes of
// `columns` mixed in order, computed column by column.
std::vector<size_t> row_hashes(const Table& table, const std::vector<size_t>& columns);
// The same for the rows [begin, end), mixed into `hashes` (zero for a row
// not yet hashed) at those rows.
void row_hashes(const Table& table, const std::vector<size_t>& columns, size_t begin, size_t end,
                std::vector<size_t>& hashes);

// Clears same[r] for each row r of [begin, end), r > 0, whose cell in
// `col` is another key than that of the row before (cells_equal, nulls
// matching nulls); the rows whose same[r] is clear already are not read.
void same_as_row_before(const Table& table, size_t col, size_t begin, size_t end,
                        std::vector<char>& same);

// The key of one row: the values of `columns` in `table`, and its hash
// (row_hashes).
struct RowKey {
  const Table* table;
  const std::vector<size_t>* columns;
  size_t row;
  size_t hash;

  size_t size() const { return columns->size(); }
  bool has_null() const;
};

struct RowKeyEqual {
  bool nulls_match = false;
  bool operator()(const RowKey& a, const RowKey& b) const;
};

// Which of `parts` parts a row of key hash `hash` belongs to, for indexes
// kept in parts: bits that a RowIndex's slot does not start from.
inline size_t hash_part(size_t hash, size_t parts) { return (hash ^ (hash >> 29)) % parts; }

// The rows r of [0, part_of.size()) sorted into `parts` parts by part_of[r],
// leaving out the rows whose part_of[r] is `parts` or more; counted and
// placed in the RowRanges of `executor`. Made for uint32_t and size_t parts.
template <class Part>
RowLists rows_by_part(Executor* executor, const std::vector<Part>& part_of, size_t parts);

// An index of rows by the hashes of their keys: open addressing over a
// power of two of slots, at most half of them taken, each holding a row.
class RowIndex {
 public:
  static constexpr size_t kFree = static_cast<size_t>(-1);

  // Room for `rows` rows.
  explicit RowIndex(size_t rows);

  // The slot that holds the row for which `same(row)` holds, probing from
  // the slot of `hash`, or else the free slot where such a row goes.
  template <class Same>
  size_t& find(size_t hash, Same&& same) {
    for (size_t i = (hash * 0x9E3779B97F4A7C15u) >> (64 - bits_);; i = (i + 1) & mask_)
      if (slots_[i] == kFree || same(slots_[i])) return slots_[i];
  }

 private:
  int bits_ = 1;
  size_t mask_;
  std::vector<size_t> slots_;
};

}  // namespace tallevo::relational_internal
