/*
 * Compares, orders and hashes single values, table cells and whole rows, so that sorting, matching
 * and grouping agree on what counts as the same. Numbers of different kinds meet as decimals,
 * texts are ordered and hashed without their trailing blanks, and nulls sort first. The hashes
 * follow the same rules as the comparisons: a row's hash is built up column by column, and a row
 * key compares cells only once the hashes agree. The cell versions read typed columns directly and
 * go through a Value only for less common types or mixed kinds. Changing how one kind compares
 * means changing its hash too.
 */
#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "platform/relational/relational.h"
#include "platform/relational/relational_internal.h"
#include "platform/text/text.h"

namespace tallevo {
namespace {

// Numbers of every kind meet as Decimals; a double that has no exact decimal
// form (NaN, infinities, huge magnitudes) stays apart as a double.
std::optional<Decimal> as_decimal(const Value& v) {
  if (const auto* d = std::get_if<Decimal>(&v)) return *d;
  if (const auto* i = std::get_if<int32_t>(&v)) return Decimal::from_int(*i);
  if (const auto* b = std::get_if<double>(&v)) return Decimal::from_double_shortest(*b);
  return std::nullopt;
}

bool is_number(const Value& v) {
  return std::holds_alternative<Decimal>(v) || std::holds_alternative<int32_t>(v) ||
         std::holds_alternative<double>(v);
}

// Both sides are compared as exact decimals when both convert. If one does not, both become
// doubles, so a decimal can still be ordered against a huge magnitude. Only a double can fail to
// convert here, which is why the std::get<double> calls hold; both arguments must be numbers.
std::weak_ordering compare_numbers(const Value& a, const Value& b) {
  auto x = as_decimal(a), y = as_decimal(b);
  if (x && y) return *x <=> *y;
  double p = x ? x->to_double() : std::get<double>(a);
  double q = y ? y->to_double() : std::get<double>(b);
  if (p < q) return std::weak_ordering::less;
  if (p > q) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

// The result depends on the order of the calls, so two rows get matching hashes only if their
// columns are mixed in the same order.
size_t mix(size_t seed, size_t h) {
  return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

// Gives an order across all kinds of Value, where values_equal() answers only whether two match.
// Here two nulls are equivalent; there they are not equal.
std::weak_ordering compare_values(const Value& a, const Value& b) {
  // Two N values, the common case of sort keys, need no conversion.
  if (const auto* x = std::get_if<Decimal>(&a))
    if (const auto* y = std::get_if<Decimal>(&b)) return *x <=> *y;
  // A null gives false and a value gives true, and false sorts before true, so nulls come first.
  if (is_null(a) || is_null(b)) return !is_null(a) <=> !is_null(b);
  if (is_number(a) && is_number(b)) return compare_numbers(a, b);
  // Different kinds that are not both numbers have no common measure; the position of the type in
  // the variant gives them a fixed order.
  if (a.index() != b.index()) return a.index() <=> b.index();
  // From here both sides hold the same alternative, so the std::get calls on b cannot throw.
  if (const auto* s = std::get_if<std::string>(&a))
    return trim_right(*s) <=> trim_right(std::get<std::string>(b));
  if (const auto* d = std::get_if<Date>(&a)) return *d <=> std::get<Date>(b);
  if (const auto* t = std::get_if<DateTime>(&a)) return *t <=> std::get<DateTime>(b);
  return std::get<bool>(a) <=> std::get<bool>(b);
}

// A null equals nothing, not even another null. Text equals only text, and is decided by
// relational_equal() rather than by the ordering.
bool values_equal(const Value& a, const Value& b) {
  if (is_null(a) || is_null(b)) return false;
  if (const auto* s = std::get_if<std::string>(&a)) {
    const auto* t = std::get_if<std::string>(&b);
    return t && relational_equal(*s, *t);
  }
  // An integer 3 and a decimal 3.00 have different indexes but must still be compared, so the
  // index test applies only when neither side is a number.
  if (is_number(a) != is_number(b) || (!is_number(a) && a.index() != b.index())) return false;
  return compare_values(a, b) == 0;
}

bool value_contains(const Value& value, std::string_view needle) {
  const auto* s = std::get_if<std::string>(&value);
  if (!s) return false;
  // A match that reaches into the trailing blanks of a padded text needs a
  // needle that ends in a blank; any other needle is found in the rest.
  std::string_view text = needle.empty() || needle.back() != ' ' ? trim_right(*s) : *s;
  return text.find(needle) != std::string_view::npos;
}

namespace relational_internal {
namespace {

// One hash for nulls in values, cells and rows alike, so that null keys meet where nulls match.
constexpr size_t kNullHash = 0x5bd1e995;

bool is_text(ColumnType type) { return type == ColumnType::kChar || type == ColumnType::kMemo; }

// Strips trailing zeros while there is scale to give up: 1.50 is 150 at scale 2 and becomes 15 at
// scale 1, as 1.5 is already. Zeros before the decimal point stay, so 300 at scale 0 is left
// alone, and a zero of any scale ends as 0 at scale 0.
size_t decimal_hash(const Decimal& d) {
  // Equal numbers of different scales (1.50 and 1.5, 3 and 3.00) share a hash.
  __int128 units = d.units();
  int scale = d.scale();
  if (units >= std::numeric_limits<int64_t>::min() &&
      units <= std::numeric_limits<int64_t>::max()) {
    // 64-bit division, many times cheaper than the 128-bit one below.
    auto small = static_cast<int64_t>(units);
    while (scale > 0 && small % 10 == 0) {
      small /= 10;
      --scale;
    }
    units = small;
  }
  // After the 64-bit loop this one stops at once; it does the work only for units too large for 64
  // bits.
  while (scale > 0 && units % 10 == 0) {
    units /= 10;
    --scale;
  }
  // Both halves are mixed in, since the low one alone would give the same hash to units that are
  // 2^64 apart.
  auto low = static_cast<uint64_t>(units), high = static_cast<uint64_t>(units >> 64);
  return mix(mix(std::hash<uint64_t>{}(low), std::hash<uint64_t>{}(high)), scale);
}

// Trailing blanks are left out so that a padded text and its short form fall together.
size_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(trim_right(text)); }

}  // namespace

size_t value_hash(const Value& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return text_hash(*s);
  if (is_number(value)) {
    auto d = as_decimal(value);
    // A double without a decimal form cannot use decimal_hash() and is hashed by its own value.
    return d ? decimal_hash(*d) : std::hash<double>{}(std::get<double>(value));
  }
  if (const auto* d = std::get_if<Date>(&value)) return std::hash<int64_t>{}(d->days_since_1970());
  if (const auto* t = std::get_if<DateTime>(&value))
    return mix(std::hash<int64_t>{}(t->date().days_since_1970()), t->seconds_of_day());
  if (const auto* l = std::get_if<bool>(&value)) return *l ? 1 : 2;
  return kNullHash;
}

// Must give the same hash as value_hash() of the cell's value, since the typed branches are only
// shortcuts to it.
size_t cell_hash(const Table& table, size_t row, size_t col) {
  if (table.is_null(row, col)) return kNullHash;
  switch (table.columns()[col].type) {
    case ColumnType::kChar:
    case ColumnType::kMemo:
      return text_hash(table.text(row, col));
    case ColumnType::kNumeric:
      return decimal_hash(table.decimal(row, col));
    case ColumnType::kInteger:
      // Goes through Decimal so that 3 in an integer column shares its hash with 3.00 in a numeric
      // one.
      return decimal_hash(Decimal::from_int(table.integer(row, col)));
    default:
      // B, D, T and L values hold no text: a Value of one costs no allocation.
      return value_hash(table.at(row, col));
  }
}

// The two cells may come from different tables and column types. Nulls are settled first: a null
// matches only another null, and only when nulls_match is set.
bool cells_equal(const Table& a, size_t a_row, size_t a_col, const Table& b, size_t b_row,
                 size_t b_col, bool nulls_match) {
  const bool a_null = a.is_null(a_row, a_col), b_null = b.is_null(b_row, b_col);
  if (a_null || b_null) return nulls_match && a_null && b_null;
  const ColumnType x = a.columns()[a_col].type, y = b.columns()[b_col].type;
  // Fixed and memo texts compare with each other, but text never equals a cell of another kind.
  if (is_text(x) || is_text(y)) {
    if (!is_text(x) || !is_text(y)) return false;
    const std::string_view s = a.text(a_row, a_col), t = b.text(b_row, b_col);
    // Views of the same bytes (a text held once for many rows) are equal.
    return (s.data() == t.data() && s.size() == t.size()) || relational_equal(s, t);
  }
  if (x == ColumnType::kNumeric && y == ColumnType::kNumeric)
    return (a.decimal(a_row, a_col) <=> b.decimal(b_row, b_col)) == 0;
  if (x == ColumnType::kInteger && y == ColumnType::kInteger)
    return a.integer(a_row, a_col) == b.integer(b_row, b_col);
  if (x == ColumnType::kDate && y == ColumnType::kDate)
    return a.date(a_row, a_col) == b.date(b_row, b_col);
  // Mixed number types, such as an integer against a numeric, end here, as do the types without a
  // branch above.
  return values_equal(a.at(a_row, a_col), b.at(b_row, b_col));
}

// Orders two rows of one column as compare_values() orders their values, nulls first.
std::weak_ordering compare_cells(const Table& table, size_t col, size_t a_row, size_t b_row) {
  const bool a_null = table.is_null(a_row, col), b_null = table.is_null(b_row, col);
  if (a_null || b_null) return !a_null <=> !b_null;
  switch (table.columns()[col].type) {
    case ColumnType::kChar:
    case ColumnType::kMemo:
      return trim_right(table.text(a_row, col)) <=> trim_right(table.text(b_row, col));
    case ColumnType::kNumeric:
      return table.decimal(a_row, col) <=> table.decimal(b_row, col);
    case ColumnType::kInteger:
      return table.integer(a_row, col) <=> table.integer(b_row, col);
    case ColumnType::kDate:
      return table.date(a_row, col) <=> table.date(b_row, col);
    default:
      return compare_values(table.at(a_row, col), table.at(b_row, col));
  }
}

bool RowKey::has_null() const {
  for (size_t c : *columns)
    if (table->is_null(row, c)) return true;
  return false;
}

std::vector<size_t> row_hashes(const Table& table, const std::vector<size_t>& columns) {
  std::vector<size_t> hashes(table.row_count(), 0);
  row_hashes(table, columns, 0, hashes.size(), hashes);
  return hashes;
}

// Mixes into what hashes already holds for rows begin to end - 1, so those entries must start from
// the same seed, 0 in the overload above. Other entries are untouched, which lets separate ranges
// be filled independently.
void row_hashes(const Table& table, const std::vector<size_t>& columns, size_t begin, size_t end,
                std::vector<size_t>& hashes) {
  for (size_t c : columns) {
    // The common key types read their typed column in a loop of their own.
    switch (table.columns()[c].type) {
      case ColumnType::kChar:
      case ColumnType::kMemo: {
        // A row that views the bytes of the row before (a text repeated on
        // the lines of an invoice is held once) takes its hash.
        std::string_view previous;
        // The hash of an empty text, so that a first row whose view equals the empty one gets the
        // right hash without a new computation.
        size_t previous_hash = text_hash(previous);
        for (size_t r = begin; r < end; ++r) {
          if (table.is_null(r, c)) {
            hashes[r] = mix(hashes[r], kNullHash);
            // A null leaves previous as it was, so a text repeated after it still takes the stored
            // hash.
            continue;
          }
          const std::string_view text = table.text(r, c);
          if (text.data() != previous.data() || text.size() != previous.size()) {
            previous = text;
            previous_hash = text_hash(text);
          }
          hashes[r] = mix(hashes[r], previous_hash);
        }
        break;
      }
      case ColumnType::kNumeric:
        for (size_t r = begin; r < end; ++r)
          hashes[r] =
              mix(hashes[r], table.is_null(r, c) ? kNullHash : decimal_hash(table.decimal(r, c)));
        break;
      case ColumnType::kDate:
        // As value_hash() hashes a date.
        for (size_t r = begin; r < end; ++r)
          hashes[r] =
              mix(hashes[r], table.is_null(r, c)
                                 ? kNullHash
                                 : std::hash<int64_t>{}(table.date(r, c).days_since_1970()));
        break;
      default:
        for (size_t r = begin; r < end; ++r) hashes[r] = mix(hashes[r], cell_hash(table, r, c));
        break;
    }
  }
}

// A counting sort in two passes: count the rows of each range per part, turn the counts into
// positions, then place the row numbers. Rows whose part is not below parts are left out. Both
// passes must cut the rows into the same ranges.
template <class Part>
RowLists rows_by_part(Executor* executor, const std::vector<Part>& part_of, size_t parts) {
  const size_t rows = part_of.size(), ranges = RowRanges(executor, rows).count();
  // counts[range * parts + part]: the rows of the range in the part, then
  // where the range's rows of the part go.
  std::vector<size_t> counts(ranges * parts, 0);
  for_ranges(executor, rows, [&](size_t range, size_t begin, size_t end) {
    for (size_t r = begin; r < end; ++r)
      if (part_of[r] < parts) ++counts[range * parts + part_of[r]];
  });
  RowLists out{std::vector<size_t>(parts + 1, 0), {}};
  // Walks part by part, and within a part range by range. With two ranges counting {2, 1} and {1,
  // 3}, part 0 starts at 0 and part 1 at 3; the ranges write part 0 from 0 and 2, part 1 from 3
  // and 4, and starts becomes {0, 3, 7}.
  size_t at = 0;
  for (size_t part = 0; part < parts; ++part) {
    out.starts[part] = at;
    for (size_t range = 0; range < ranges; ++range) {
      const size_t count = counts[range * parts + part];
      counts[range * parts + part] = at;
      at += count;
    }
  }
  out.starts[parts] = at;
  out.rows.resize(at);
  for_ranges(executor, rows, [&](size_t range, size_t begin, size_t end) {
    // Each range advances only its own positions and fills only its own slots, so the ranges need
    // no lock.
    size_t* const next = counts.data() + range * parts;
    for (size_t r = begin; r < end; ++r)
      if (part_of[r] < parts) out.rows[next[part_of[r]]++] = r;
  });
  return out;
}

// The template's body is in this source file, so a new part type needs its own instantiation here.
template RowLists rows_by_part(Executor*, const std::vector<uint32_t>&, size_t);
template RowLists rows_by_part(Executor*, const std::vector<size_t>&, size_t);

// Narrows same by one column: a row stays marked only if it was marked before and this cell equals
// the one above. The caller marks the rows first and then calls once per key column. Two nulls
// count as equal.
void same_as_row_before(const Table& table, size_t col, size_t begin, size_t end,
                        std::vector<char>& same) {
  auto each = [&](auto equal) {
    // Row 0 has no row before it and its mark is left alone. A range that begins later reads the
    // row just before begin, so ranges join without a gap.
    for (size_t r = std::max<size_t>(begin, 1); r < end; ++r) {
      if (!same[r]) continue;
      const bool a = table.is_null(r, col), b = table.is_null(r - 1, col);
      same[r] = a || b ? a && b : equal(r);
    }
  };
  switch (table.columns()[col].type) {
    case ColumnType::kChar:
    case ColumnType::kMemo:
      each([&](size_t r) {
        const std::string_view s = table.text(r, col), t = table.text(r - 1, col);
        // Views of the same bytes (a text held once for many rows) are equal.
        return (s.data() == t.data() && s.size() == t.size()) || relational_equal(s, t);
      });
      break;
    case ColumnType::kNumeric:
      each([&](size_t r) { return (table.decimal(r, col) <=> table.decimal(r - 1, col)) == 0; });
      break;
    case ColumnType::kInteger:
      each([&](size_t r) { return table.integer(r, col) == table.integer(r - 1, col); });
      break;
    case ColumnType::kDate:
      each([&](size_t r) { return table.date(r, col) == table.date(r - 1, col); });
      break;
    default:
      each([&](size_t r) { return cells_equal(table, r, col, table, r - 1, col, true); });
      break;
  }
}

// Takes a power of two of at least twice the rows, so that a mask can stand in for a division.
// Five rows need 10 slots, which 16 meets with mask 15; zero rows still get a slot.
RowIndex::RowIndex(size_t rows) {
  while ((size_t{1} << bits_) < 2 * rows) ++bits_;
  mask_ = (size_t{1} << bits_) - 1;
  slots_.assign(mask_ + 1, kFree);
}

// Columns are paired by position, so b needs at least as many as a. Different hashes settle most
// mismatches without reading a cell; equal ones prove nothing, so the cells are still compared.
bool RowKeyEqual::operator()(const RowKey& a, const RowKey& b) const {
  if (a.hash != b.hash) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!cells_equal(*a.table, a.row, (*a.columns)[i], *b.table, b.row, (*b.columns)[i],
                     nulls_match))
      return false;
  return true;
}

}  // namespace relational_internal
}  // namespace tallevo
