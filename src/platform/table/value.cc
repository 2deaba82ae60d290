#include "platform/table/value.h"

#include <cstdio>
#include <limits>

#include "platform/text/text.h"

namespace tallevo {
namespace {

// Nullopt tells conform() that the value is no number: text, dates, logicals and Null end there.
std::optional<Decimal> as_decimal(const Value& v, int decimals) {
  if (const auto* d = std::get_if<Decimal>(&v)) return d->rounded(decimals);
  if (const auto* i = std::get_if<int32_t>(&v)) return Decimal::from_int(*i).rounded(decimals);
  if (const auto* b = std::get_if<double>(&v)) return Decimal::from_double(*b, decimals);
  return std::nullopt;
}

}  // namespace

Value blank_value(const Column& column) {
  switch (column.type) {
    case ColumnType::kChar:
      // The width must not be negative, since the cast would make a huge count of it.
      return std::string(static_cast<size_t>(column.width), ' ');
    case ColumnType::kMemo:
      return std::string();
    case ColumnType::kNumeric:
      return Decimal(0, column.decimals);
    case ColumnType::kInteger:
      return int32_t{0};
    case ColumnType::kDouble:
      return 0.0;
    case ColumnType::kDate:
      return Date();
    case ColumnType::kDateTime:
      return DateTime();
    case ColumnType::kLogical:
      return false;
  }
  return Null{};
}

Value conform(const Column& column, Value value) {
  // Tested before the switch, as Null matches no branch and would otherwise turn into the column's
  // blank.
  if (is_null(value)) return value;
  switch (column.type) {
    case ColumnType::kChar:
      if (auto* s = std::get_if<std::string>(&value)) {
        // A text already of the width is kept, saving a copy per cell.
        if (s->size() >= static_cast<size_t>(column.width) &&
            char_count(*s) == static_cast<size_t>(column.width))
          return value;
        return pad_or_cut(*s, static_cast<size_t>(column.width));
      }
      break;
    case ColumnType::kMemo:
      if (std::holds_alternative<std::string>(value)) return value;
      break;
    case ColumnType::kNumeric:
      if (auto d = as_decimal(value, column.decimals)) return *d;
      break;
    case ColumnType::kInteger:
      if (auto* i = std::get_if<int32_t>(&value)) return *i;
      // Rounding comes before the range check, which is done in 64 bits so that narrowing cannot
      // wrap. The decimal 2.5 gives 3, while 2147483647.5 rounds to 2147483648, lies out of range
      // and ends as the blank 0.
      if (auto d = as_decimal(value, 0)) {
        int64_t n = d->to_int64();
        if (n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max())
          return static_cast<int32_t>(n);
      }
      break;
    case ColumnType::kDouble:
      if (auto* b = std::get_if<double>(&value)) return *b;
      if (auto* i = std::get_if<int32_t>(&value)) return static_cast<double>(*i);
      if (auto* d = std::get_if<Decimal>(&value)) return d->to_double();
      break;
    case ColumnType::kDate:
      if (std::holds_alternative<Date>(value)) return value;
      if (auto* t = std::get_if<DateTime>(&value)) return t->date();
      break;
    case ColumnType::kDateTime:
      if (std::holds_alternative<DateTime>(value)) return value;
      if (auto* d = std::get_if<Date>(&value)) return DateTime(*d, 0);
      break;
    case ColumnType::kLogical:
      if (std::holds_alternative<bool>(value)) return value;
      break;
  }
  // Text is not parsed on the way here: "12" for a number column gives 0.
  return blank_value(column);
}

std::string display_text(const Value& value) {
  struct Visitor {
    std::string operator()(Null) const { return ".NULL."; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const Decimal& d) const { return d.to_plain(); }
    std::string operator()(int32_t i) const { return std::to_string(i); }
    std::string operator()(double b) const {
      if (auto d = Decimal::from_double_shortest(b)) return d->to_plain();
      char buf[32];
      // 17 significant digits tell any two doubles apart, and the longest result, such as
      // -1.2345678901234567e-308, has 24 characters and fits the buffer.
      std::snprintf(buf, sizeof buf, "%.17g", b);
      return buf;
    }
    std::string operator()(Date d) const { return format_date(d); }
    std::string operator()(const DateTime& t) const { return format_datetime(t); }
    // Without this overload a bool would be promoted to int and print as 1 or 0.
    std::string operator()(bool l) const { return l ? ".T." : ".F."; }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace tallevo
