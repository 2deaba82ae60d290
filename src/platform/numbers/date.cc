/*
 * Converts dates between year, month and day and a count of days from 1970-01-01, and reads and
 * writes them as text. Text goes through read_date() and the range checks of Date::from_ymd() into
 * a day count; year(), month() and day() work the fields out again at each call, and the append
 * functions print those. Unreadable text gives an empty Date, for which nothing is printed.
 */
#include "platform/numbers/date.h"

#include <cstdio>

namespace tallevo {
namespace {

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Years run from March here, so that a leap day comes last: January and February belong to the
  // year before. 1970-01-01 gives y = 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097
  // + 135080 - 719468 = 0.
  y -= m <= 2;
  // Division truncates towards zero, so a negative y is shifted first to round down: -1 gives era
  // -1 and yoe 399, never a negative yoe.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Ymd {
  int y, m, d;
};

// The inverse of days_from_civil().
Ymd civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. The last term keeps the final day of an era in
  // it: doe 146096 gives 145999 / 365 = 399, not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Reads 1..max_digits digits at text[pos]; returns -1 when there are none or too many.
int read_number(std::string_view text, size_t& pos, int max_digits) {
  int value = 0, n = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    if (++n > max_digits) return -1;
    value = value * 10 + (text[pos++] - '0');
  }
  return n == 0 ? -1 : value;
}

}  // namespace

std::optional<Date> Date::from_ymd(int year, int month, int day) {
  // The month is checked before days_in_month() indexes its table with it.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > days_in_month(year, month))
    return std::nullopt;
  return Date(days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)));
}

Date Date::from_days(int64_t days_since_1970) { return Date(days_since_1970); }

int Date::year() const { return civil_from_days(days_).y; }
int Date::month() const { return civil_from_days(days_).m; }
int Date::day() const { return civil_from_days(days_).d; }

Date Date::plus_days(int64_t n) const { return is_empty() ? *this : Date(days_ + n); }

DateTime::DateTime(Date date, int seconds_of_day)
    : date_(date), seconds_(date.is_empty() ? 0 : seconds_of_day) {}

Date read_date(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  // Whatever follows the next space is ignored, such as a time of day.
  size_t end = text.find(' ', pos);
  std::string_view s = text.substr(pos, end == std::string_view::npos ? end : end - pos);
  size_t p = 0;
  int a = read_number(s, p, 4);
  if (a < 0 || p >= s.size()) return Date();
  const char sep = s[p];
  if (sep != '.' && sep != '/' && sep != '-') return Date();
  const size_t first_len = p;
  ++p;
  int b = read_number(s, p, 2);
  if (b < 0 || p >= s.size() || s[p] != sep) return Date();
  ++p;
  const size_t year_start = p;
  int c = read_number(s, p, 4);
  if (c < 0 || p != s.size()) return Date();
  const size_t last_len = p - year_start;
  std::optional<Date> d;
  // The year comes first only with four digits and dashes, as in 2024-3-5; otherwise the day does,
  // and 5/3/24 is 5 March 2024.
  if (first_len == 4 && sep == '-' && last_len <= 2) {
    d = Date::from_ymd(a, b, c);
  } else if (first_len <= 2 && (last_len == 4 || last_len == 2)) {
    d = Date::from_ymd(last_len == 2 ? 2000 + c : c, b, a);
  }
  return d ? *d : Date();
}

namespace {

// `n` (0 <= n < 10^digits) in `digits` digits, with leading zeros.
void append_digits(std::string& out, int n, int digits) {
  // Room for four digits at most, so append_date() prints other years with snprintf.
  char buf[4];
  for (int i = digits - 1; i >= 0; --i, n /= 10) buf[i] = static_cast<char>('0' + n % 10);
  out.append(buf, static_cast<size_t>(digits));
}

}  // namespace

void append_date(std::string& out, Date date) {
  if (date.is_empty()) return;
  append_digits(out, date.day(), 2);
  out += '/';
  append_digits(out, date.month(), 2);
  out += '/';
  const int year = date.year();
  // from_days() and plus_days() check no range, so the year may lie outside 1..9999.
  if (year >= 0 && year <= 9999) {
    append_digits(out, year, 4);
    return;
  }
  char buf[16];
  out.append(buf, static_cast<size_t>(std::snprintf(buf, sizeof buf, "%04d", year)));
}

void append_datetime(std::string& out, const DateTime& value) {
  if (value.is_empty()) return;
  append_date(out, value.date());
  out += ' ';
  append_digits(out, value.hour(), 2);
  out += ':';
  append_digits(out, value.minute(), 2);
  out += ':';
  append_digits(out, value.second(), 2);
}

std::string format_date(Date date) {
  std::string text;
  append_date(text, date);
  return text;
}

std::string format_datetime(const DateTime& value) {
  std::string text;
  append_datetime(text, value);
  return text;
}

}  // namespace tallevo
