/*
 * Checks date reading, formatting and day arithmetic by comparing formatted text, where "" stands
 * for the empty date that unreadable input gives.
 */
#include "platform/core/date.h"

#include <gtest/gtest.h>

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
  // 45292 is the number of days from 30/12/1899 to 01/01/2024, so a miscounted leap year would
  // show here.
  EXPECT_EQ(format_date(d.plus_days(45292)), "01/01/2024");
  // 18 * 3600 + 59 seconds after midnight is 18:00:59; the zero minutes must still print as two
  // digits.
  EXPECT_EQ(format_datetime(DateTime(*Date::from_ymd(2024, 1, 1), 18 * 3600 + 59)),
            "01/01/2024 18:00:59");
  EXPECT_EQ(format_datetime(DateTime()), "");
}

}  // namespace
}  // namespace tallevo
