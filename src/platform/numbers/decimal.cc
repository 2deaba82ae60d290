#include "platform/numbers/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace tallevo {
namespace {

// Units are kept below 10^38, which __int128 holds with room for a sign.
constexpr __int128 kMaxUnits =
    static_cast<__int128>(10000000000000000000ull) * 10000000000000000000ull;

__int128 pow10(int n) {
  __int128 r = 1;
  for (int i = 0; i < n; ++i) r *= 10;
  return r;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Decimal digits of a non-negative value. A 128-bit division costs far more
// than a 64-bit one, so it only splits off 18 digits at a time.
std::string digits_of(__int128 magnitude) {
  constexpr uint64_t kChunk = 1'000'000'000'000'000'000;  // 10^18
  char buf[40];
  char* p = buf + sizeof buf;
  while (magnitude > static_cast<__int128>(std::numeric_limits<uint64_t>::max())) {
    auto chunk = static_cast<uint64_t>(magnitude % kChunk);
    magnitude /= kChunk;
    for (int k = 0; k < 18; ++k, chunk /= 10) *--p = static_cast<char>('0' + chunk % 10);
  }
  auto rest = static_cast<uint64_t>(magnitude);
  do {
    *--p = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest > 0);
  return std::string(p, buf + sizeof buf);
}

// Number of decimal digits of a non-negative value, 1 for zero.
int digit_count(__int128 magnitude) {
  int n = 1;
  while (magnitude >= 10) {
    if (magnitude <= static_cast<__int128>(std::numeric_limits<uint64_t>::max())) {
      for (auto m = static_cast<uint64_t>(magnitude); m >= 10; m /= 10) ++n;
      return n;
    }
    magnitude /= 10;
    ++n;
  }
  return n;
}

}  // namespace

Decimal::Decimal(__int128 units, int scale)
    : low_(static_cast<uint64_t>(units)), high_(static_cast<int64_t>(units >> 64)), scale_(scale) {}

Decimal Decimal::from_int(int64_t value) { return Decimal(value, 0); }

std::optional<Decimal> Decimal::parse(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && is_blank(text[b])) ++b;
  while (e > b && is_blank(text[e - 1])) --e;
  text = text.substr(b, e - b);
  if (text.empty()) return std::nullopt;
  bool negative = false;
  size_t i = 0;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    ++i;
  }
  __int128 units = 0;
  int digits = 0, scale = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      if (++digits > 36) return std::nullopt;
      units = units * 10 + (c - '0');
      if (point && ++scale > kMaxScale) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  return Decimal(negative ? -units : units, scale);
}

std::optional<Decimal> Decimal::from_double(double value, int decimals) {
  std::optional<Decimal> exact = from_double_shortest(value);
  if (!exact) return std::nullopt;
  return exact->rounded(std::min(decimals, kMaxScale));
}

std::optional<Decimal> Decimal::from_double_shortest(double value) {
  if (!std::isfinite(value) || std::fabs(value) >= 1e36) return std::nullopt;
  // The shortest text that reads back as the same double is the value the
  // writer of the number meant; round that text, not the binary value.
  // std::to_chars gives exactly that text, the shortest that round-trips.
  char buf[64];
  auto written = std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, written.ptr);
  size_t epos = text.find_first_of("eE");
  int exponent = 0;
  if (epos != std::string::npos) {
    exponent = std::atoi(text.c_str() + epos + 1);
    text.resize(epos);
  }
  std::optional<Decimal> mantissa = parse(text);
  if (!mantissa) return std::nullopt;
  __int128 units = mantissa->units();
  int scale = mantissa->scale_ - exponent;
  while (scale < 0) {
    units *= 10;
    ++scale;
  }
  if (scale > 36) return std::nullopt;
  return Decimal(units, scale);
}

Decimal Decimal::rounded(int decimals) const {
  if (decimals == scale_) return *this;
  const __int128 units = this->units();
  if (decimals > scale_) {
    // More places never change the value; where they would overflow the
    // units, the value is kept at the places it has.
    const __int128 factor = pow10(decimals - scale_);
    const __int128 limit = kMaxUnits / factor;
    if (units > limit || units < -limit) return *this;
    return Decimal(units * factor, decimals);
  }
  __int128 divisor = pow10(scale_ - decimals);
  __int128 q = units / divisor;
  __int128 r = units % divisor;
  if (r < 0) r = -r;
  if (r * 2 >= divisor) q += units < 0 ? -1 : 1;
  return Decimal(q, decimals);
}

int Decimal::integer_chars() const {
  const __int128 units = this->units();
  __int128 magnitude = units < 0 ? -units : units;
  int n = digit_count(scale_ == 0 ? magnitude : magnitude / pow10(scale_));
  return units < 0 ? n + 1 : n;
}

std::string Decimal::to_fixed(int decimals) const {
  Decimal r = rounded(decimals);
  const __int128 units = r.units();
  std::string digits = digits_of(units < 0 ? -units : units);
  const size_t places = static_cast<size_t>(std::max(decimals, 0));
  if (r.scale_ < decimals) digits.append(static_cast<size_t>(decimals - r.scale_), '0');
  if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
  std::string out;
  out.reserve(digits.size() + 2);
  if (units < 0) out += '-';
  out.append(digits, 0, digits.size() - places);
  if (places > 0) {
    out += '.';
    out.append(digits, digits.size() - places, places);
  }
  return out;
}

namespace {

// The digits of magnitude / 10^scale, a zero before the point when there is
// no whole part, written to end at `end`; where they begin.
template <class Unsigned>
char* decimal_digits(char* end, Unsigned magnitude, int scale) {
  int digits = 0;
  do {
    *--end = static_cast<char>('0' + static_cast<int>(magnitude % 10));
    magnitude /= 10;
    if (++digits == scale) *--end = '.';
  } while (magnitude > 0 || digits <= scale);
  return end;
}

// The same without trailing zeros after the point.
template <class Unsigned>
char* trimmed_digits(char* end, Unsigned magnitude, int scale) {
  while (scale > 0 && magnitude % 10 == 0) {
    magnitude /= 10;
    --scale;
  }
  return decimal_digits(end, magnitude, scale);
}

}  // namespace

std::string Decimal::to_plain() const {
  std::string text;
  append_plain(text);
  return text;
}

void Decimal::append_plain(std::string& out) const {
  if (is_zero()) {
    out += '0';
    return;
  }
  const __int128 units = this->units();
  const unsigned __int128 magnitude =
      units < 0 ? -static_cast<unsigned __int128>(units) : static_cast<unsigned __int128>(units);
  // 38 digits, a zero, the point and the sign at most.
  char buf[48];
  char* const end = buf + sizeof buf;
  // Most amounts fit 64 bits, whose division is much cheaper.
  char* begin = magnitude <= UINT64_MAX
                    ? trimmed_digits(end, static_cast<uint64_t>(magnitude), scale_)
                    : trimmed_digits(end, magnitude, scale_);
  if (units < 0) *--begin = '-';
  out.append(begin, end);
}

double Decimal::to_double() const { return std::strtod(to_fixed(scale_).c_str(), nullptr); }

int64_t Decimal::to_int64() const {
  __int128 whole = units() / pow10(scale_);
  if (whole > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (whole < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(whole);
}

namespace {

// Both values at one scale: the larger one's, or, where a value is too large
// to take that many places, the most places both can hold.
std::pair<Decimal, Decimal> aligned(const Decimal& a, const Decimal& b) {
  const int scale = std::max(a.scale(), b.scale());
  Decimal x = a.rounded(scale), y = b.rounded(scale);
  const int common = std::min(x.scale(), y.scale());
  return {x.rounded(common), y.rounded(common)};
}

}  // namespace

Decimal operator+(const Decimal& a, const Decimal& b) {
  auto [x, y] = aligned(a, b);
  return Decimal(x.units() + y.units(), x.scale());
}

Decimal operator-(const Decimal& a, const Decimal& b) {
  auto [x, y] = aligned(a, b);
  return Decimal(x.units() - y.units(), x.scale());
}

bool operator==(const Decimal& a, const Decimal& b) { return (a <=> b) == 0; }

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
  int scale = std::max(a.scale_, b.scale_);
  Decimal x = a.rounded(scale), y = b.rounded(scale);
  if (x.scale_ == y.scale_) return x.units() <=> y.units();
  // One side is too large to take the other's places: the integer parts
  // decide, then the fractions brought to the larger number of places.
  const __int128 xi = x.units() / pow10(x.scale_), yi = y.units() / pow10(y.scale_);
  if (xi != yi) return xi <=> yi;
  const __int128 xf = x.units() % pow10(x.scale_) * pow10(scale - x.scale_);
  const __int128 yf = y.units() % pow10(y.scale_) * pow10(scale - y.scale_);
  return xf <=> yf;
}

}  // namespace tallevo
