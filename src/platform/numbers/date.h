// Calendar dates and date-times of the typed tables, with the run-wide text
// forms: dates are read day, month, year and written dd/mm/yyyy.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallevo {

// A proleptic Gregorian date, or the empty date (the blank value of D
// columns). The empty date orders before every other date.
class Date {
 public:
  // The empty date.
  Date() = default;

  // Returns nullopt when the day does not exist (years 1 to 9999).
  static std::optional<Date> from_ymd(int year, int month, int day);
  // Days counted from 1970-01-01 (negative before it).
  static Date from_days(int64_t days_since_1970);

  bool is_empty() const { return days_ == kEmpty; }
  int64_t days_since_1970() const { return days_; }
  // REQUIRES: !is_empty().
  int year() const;
  int month() const;
  int day() const;

  // The date `n` days later; the empty date stays empty.
  Date plus_days(int64_t n) const;

  friend bool operator==(const Date&, const Date&) = default;
  friend auto operator<=>(const Date&, const Date&) = default;

 private:
  static constexpr int64_t kEmpty = INT64_MIN;
  explicit Date(int64_t days) : days_(days) {}
  int64_t days_ = kEmpty;
};

// A date with a time of day to the second, or the empty date-time.
class DateTime {
 public:
  DateTime() = default;
  // REQUIRES: 0 <= seconds_of_day < 86400. An empty date gives the empty date-time.
  DateTime(Date date, int seconds_of_day);

  bool is_empty() const { return date_.is_empty(); }
  Date date() const { return date_; }
  int seconds_of_day() const { return seconds_; }
  int hour() const { return seconds_ / 3600; }
  int minute() const { return seconds_ / 60 % 60; }
  int second() const { return seconds_ % 60; }

  friend bool operator==(const DateTime&, const DateTime&) = default;
  friend auto operator<=>(const DateTime&, const DateTime&) = default;

 private:
  Date date_;
  int seconds_ = 0;
};

// Reads a text as a date, day first: "d.m.yyyy", "d/m/yyyy" or "d-m-yyyy"
// (day and month of one or two digits; a two-digit year means 20yy) or
// "yyyy-mm-dd"; leading blanks are skipped and whatever follows a blank (a
// time) is ignored. Anything else, or a day that does not exist, gives the
// empty date.
Date read_date(std::string_view text);

// "dd/mm/yyyy" (a year outside 0 to 9999 in as many digits as it takes);
// the empty date gives empty text.
std::string format_date(Date date);
// "dd/mm/yyyy hh:mm:ss" (24-hour); the empty date-time gives empty text.
std::string format_datetime(const DateTime& value);
// The texts of format_date() and format_datetime() appended to `out`.
void append_date(std::string& out, Date date);
void append_datetime(std::string& out, const DateTime& value);

}  // namespace tallevo
