#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "platform/core/text.h"
#include "platform/relational/relational.h"
#include "platform/relational/relational_internal.h"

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

std::weak_ordering compare_numbers(const Value& a, const Value& b) {
  auto x = as_decimal(a), y = as_decimal(b);
  if (x && y) return *x <=> *y;
  double p = x ? x->to_double() : std::get<double>(a);
  double q = y ? y->to_double() : std::get<double>(b);
  if (p < q) return std::weak_ordering::less;
  if (p > q) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

size_t mix(size_t seed, size_t h) {
  return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

std::weak_ordering compare_values(const Value& a, const Value& b) {
  // Two N values, the common case of sort keys, need no conversion.
  if (const auto* x = std::get_if<Decimal>(&a))
    if (const auto* y = std::get_if<Decimal>(&b)) return *x <=> *y;
  if (is_null(a) || is_null(b)) return !is_null(a) <=> !is_null(b);
  if (is_number(a) && is_number(b)) return compare_numbers(a, b);
  if (a.index() != b.index()) return a.index() <=> b.index();
  if (const auto* s = std::get_if<std::string>(&a))
    return trim_right(*s) <=> trim_right(std::get<std::string>(b));
  if (const auto* d = std::get_if<Date>(&a)) return *d <=> std::get<Date>(b);
  if (const auto* t = std::get_if<DateTime>(&a)) return *t <=> std::get<DateTime>(b);
  return std::get<bool>(a) <=> std::get<bool>(b);
}

bool values_equal(const Value& a, const Value& b) {
  if (is_null(a) || is_null(b)) return false;
  if (const auto* s = std::get_if<std::string>(&a)) {
    const auto* t = std::get_if<std::string>(&b);
    return t && relational_equal(*s, *t);
  }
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

size_t value_hash(const Value& value) {
  if (const auto* s = std::get_if<std::string>(&value))
    return std::hash<std::string_view>{}(trim_right(*s));
  if (is_number(value)) {
    auto d = as_decimal(value);
    if (!d) return std::hash<double>{}(std::get<double>(value));
    // Equal numbers of different scales (1.50 and 1.5, 3 and 3.00) share a hash.
    __int128 units = d->units();
    int scale = d->scale();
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
    while (scale > 0 && units % 10 == 0) {
      units /= 10;
      --scale;
    }
    auto low = static_cast<uint64_t>(units), high = static_cast<uint64_t>(units >> 64);
    return mix(mix(std::hash<uint64_t>{}(low), std::hash<uint64_t>{}(high)), scale);
  }
  if (const auto* d = std::get_if<Date>(&value)) return std::hash<int64_t>{}(d->days_since_1970());
  if (const auto* t = std::get_if<DateTime>(&value))
    return mix(std::hash<int64_t>{}(t->date().days_since_1970()), t->seconds_of_day());
  if (const auto* l = std::get_if<bool>(&value)) return *l ? 1 : 2;
  return 0x5bd1e995;  // null
}

bool key_equal(const Value& a, const Value& b, bool nulls_match) {
  if (nulls_match && is_null(a) && is_null(b)) return true;
  return values_equal(a, b);
}

bool RowKey::has_null() const {
  for (size_t i = 0; i < size(); ++i)
    if (is_null(at(i))) return true;
  return false;
}

size_t RowKeyHash::operator()(const RowKey& key) const {
  size_t h = 0;
  for (size_t i = 0; i < key.size(); ++i) h = mix(h, value_hash(key.at(i)));
  return h;
}

bool RowKeyEqual::operator()(const RowKey& a, const RowKey& b) const {
  for (size_t i = 0; i < a.size(); ++i)
    if (!key_equal(a.at(i), b.at(i), nulls_match)) return false;
  return true;
}

}  // namespace relational_internal
}  // namespace tallevo
