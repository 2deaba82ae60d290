// Exact fixed-point decimals for amounts, quantities and rates.
//
// A Decimal is units / 10^scale with 128-bit signed units, so every N(w,d)
// column of the system (w up to 20) is held exactly and sums of many amounts
// never drift by binary rounding. The units are kept as two 64-bit halves:
// the object then needs only 8-byte alignment and 24 bytes, which keeps a
// table cell (a Value) at 40 bytes instead of 48.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallevo {

class Decimal {
 public:
  static constexpr int kMaxScale = 18;

  // Zero with scale 0.
  Decimal() = default;
  Decimal(__int128 units, int scale);

  static Decimal from_int(int64_t value);

  // Parses "[blanks][+|-]digits[.digits][blanks]" (also "5." and ".5"), with a
  // point as decimal separator. Returns nullopt for anything else: empty text,
  // exponents, thousands separators, more than kMaxScale decimals or more
  // than 36 digits in all.
  static std::optional<Decimal> parse(std::string_view text);

  // Returns nullopt for NaN, infinities and values beyond 1e36; otherwise the
  // value rounded half away from zero to `decimals` places.
  static std::optional<Decimal> from_double(double value, int decimals);

  // The shortest decimal that reads back as the same double (0.1 -> 0.1,
  // 12.5 -> 12.5, 3.0 -> 3). Returns nullopt for NaN, infinities, magnitudes
  // of 1e36 or more, and values that need more than 36 decimals.
  static std::optional<Decimal> from_double_shortest(double value);

  __int128 units() const {
    return static_cast<__int128>(static_cast<unsigned __int128>(high_) << 64 | low_);
  }
  int scale() const { return scale_; }
  bool is_zero() const { return low_ == 0 && high_ == 0; }
  bool is_negative() const { return high_ < 0; }

  // The value rounded half away from zero to `decimals` places (0 <= decimals
  // <= kMaxScale); more places than the value has only extend the scale.
  Decimal rounded(int decimals) const;

  // Number of characters of the integer part, sign included ("-12.5" -> 3).
  int integer_chars() const;

  // Plain decimal text: no exponent, no trailing zeros after the point, no
  // point for a whole number, leading zero kept ("0.4"), zero as "0", never "-0".
  std::string to_plain() const;
  // The text of to_plain() appended to `out`.
  void append_plain(std::string& out) const;

  // Exactly `decimals` places (rounded half away from zero), e.g. "12.50".
  std::string to_fixed(int decimals) const;

  double to_double() const;

  // Value of the integer part (truncated toward zero), saturated to int64.
  int64_t to_int64() const;

  friend Decimal operator+(const Decimal& a, const Decimal& b);
  friend Decimal operator-(const Decimal& a, const Decimal& b);
  friend bool operator==(const Decimal& a, const Decimal& b);
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);

 private:
  uint64_t low_ = 0;
  int64_t high_ = 0;
  int scale_ = 0;
};

}  // namespace tallevo
