// Typed values and column descriptors of the typed tables.
//
// Column types: C (text of a fixed width, padded with blanks on the right),
// M (text of any length), N (exact decimal of a width that counts the sign
// and the point, and a number of decimals), I (32-bit integer), B (double
// with a number of decimals for display), D (date), T (date-time), L
// (logical). Every type has a blank value; Null ("no value") differs from
// every blank and is only ever produced by left joins.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/numbers/date.h"
#include "platform/numbers/decimal.h"

namespace tallevo {

enum class ColumnType : char {
  kChar = 'C',
  kMemo = 'M',
  kNumeric = 'N',
  kInteger = 'I',
  kDouble = 'B',
  kDate = 'D',
  kDateTime = 'T',
  kLogical = 'L',
};

struct Null {
  friend bool operator==(Null, Null) = default;
};

// Texts are std::string (C and M), N is Decimal, I int32_t, B double,
// D Date, T DateTime, L bool.
using Value = std::variant<Null, std::string, Decimal, int32_t, double, Date, DateTime, bool>;

struct Column {
  std::string name;
  ColumnType type = ColumnType::kMemo;
  int width = 0;
  int decimals = 0;
};

inline bool is_null(const Value& v) { return std::holds_alternative<Null>(v); }

// The blank value of a column: `width` blanks for C, empty text for M, 0, the
// empty date or date-time, false.
Value blank_value(const Column& column);

// The value as the column stores it: C cut or padded to its width, N rounded
// half away from zero to its decimals, I/B/N converted between each other,
// D<->T (a date at midnight, a date-time's day). Null stays Null. A value of
// another kind (text into a number column, say) gives the column's blank.
Value conform(const Column& column, Value value);

// A one-line text form for messages, CSV and tests: texts as they are,
// numbers in plain decimal form, dates dd/mm/yyyy, date-times dd/mm/yyyy
// hh:mm:ss, logicals .T./.F., Null as ".NULL.".
std::string display_text(const Value& value);

}  // namespace tallevo
