// Hashing of row keys, shared by the join and the grouping.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/core/table.h"

namespace tallevo::relational_internal {

// A hash consistent with values_equal (texts without their trailing blanks,
// numbers by value whatever their kind) that also gives nulls one hash.
size_t value_hash(const Value& value);

// Whether two values are the same key: values_equal, or both null when
// `nulls_match`.
bool key_equal(const Value& a, const Value& b, bool nulls_match);

// The key of one row: the values of `columns` in `table`.
struct RowKey {
  const Table* table;
  const std::vector<size_t>* columns;
  size_t row;

  const Value& at(size_t i) const { return table->at(row, (*columns)[i]); }
  size_t size() const { return columns->size(); }
  bool has_null() const;
};

struct RowKeyHash {
  size_t operator()(const RowKey& key) const;
};

struct RowKeyEqual {
  bool nulls_match = false;
  bool operator()(const RowKey& a, const RowKey& b) const;
};

}  // namespace tallevo::relational_internal
