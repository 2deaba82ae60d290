/*
 * Runs texts through read_date() and back out through format_date(), where empty text stands for
 * the empty date. Day arithmetic is checked against a fixed date, and the written forms against
 * what printf makes of the same fields.
 */
#include "platform/numbers/date.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tallevo {
namespace {

TEST(DateTest, ReadsDayMonthYear) {
  struct Case {
    const char* in;
    const char* out;  // dd/mm/yyyy, "" for the empty date
  } cases[] = {
      {"15.03.2024", "15/03/2024"}, {"5/3/2024", "05/03/2024"},  {"05-03-24", "05/03/2024"},
      {"2024-03-15", "15/03/2024"}, {"29.02.2024", "29/02/2024"}, {"29.02.2023", ""},
      {"31.04.2024", ""},           {"15.03.2024 10:30", "15/03/2024"},
      {"  15.03.2024", "15/03/2024"}, {"", ""}, {"15.03", ""}, {"15.03.202", ""},
      {"15/03-2024", ""},           {"ab.cd.efgh", ""}, {"2024.03.15", ""}, {"0.1.2024", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(format_date(read_date(c.in)), c.out) << c.in;
}

TEST(DateTest, EmptyDateOrdersFirstAndStaysEmpty) {
  Date d = *Date::from_ymd(1899, 12, 30);
  EXPECT_LT(Date(), d);
  EXPECT_TRUE(Date().plus_days(5).is_empty());
  // 45292 days after 30 December 1899 is 1 January 2024. The time below, 18 * 3600 + 59, has no
  // whole minute, so its minutes must print as 00.
  EXPECT_EQ(format_date(d.plus_days(45292)), "01/01/2024");
  EXPECT_EQ(format_datetime(DateTime(*Date::from_ymd(2024, 1, 1), 18 * 3600 + 59)),
            "01/01/2024 18:00:59");
  EXPECT_EQ(format_datetime(DateTime()), "");
}

// Years of four digits are written by hand; the others as printf writes them.
TEST(DateTest, WritesEveryYearInFullAndAppends) {
  // -719162 is 01/01/0001 and 2932896 is 31/12/9999; 2932897 steps into year 10000 and -1000000
  // into a negative year, so both ends of the four-digit range are crossed.
  for (const int64_t days :
       {int64_t{-719162}, int64_t{-400000}, int64_t{-1000000}, int64_t{0}, int64_t{20000},
        int64_t{2932896}, int64_t{2932897}, int64_t{3000000}}) {
    const Date d = Date::from_days(days);
    char want[32];
    std::snprintf(want, sizeof want, "%02d/%02d/%04d", d.day(), d.month(), d.year());
    EXPECT_EQ(format_date(d), want) << days;
    std::string text = "x";
    append_datetime(text, DateTime(d, 3 * 3600 + 4 * 60 + 5));
    EXPECT_EQ(text, std::string("x") + want + " 03:04:05") << days;
  }
}

}  // namespace
}  // namespace tallevo
