/*
 * Checks how typed values become cell text, how text is escaped for XML and how column numbers
 * become letters. Each test walks a table of inputs and expected results through the function it
 * covers, and the tests share no state beyond a date helper. The expected strings are exact, so a
 * change in number formatting, trimming or date serials shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/xlsxwriter/xlsx_writer_internal.h"

namespace tallevo::xlsx {
namespace {

using Kind = CellContent::Kind;

// Dereferences the result unchecked, so pass only dates that exist in the calendar.
Date ymd(int y, int m, int d) { return *Date::from_ymd(y, m, d); }

TEST(CellContentTest, EachValueKindGivesItsCell) {
  struct Row {
    const char* name;
    Value value;
    Kind kind;
    std::string text;
    bool date_format;
  };
  // Literals are split after a hex escape because the escape would otherwise swallow a following
  // hex digit such as the b. The surrogate row gives three replacement marks: ED A0 fails the
  // range of the second byte, decoding then moves on by one byte, and A0 and 80 cannot lead a
  // sequence either. Serials count from 1900-01-01 as 2, so 1900-03-01, 59 days later, is 61; noon
  // adds 43200 / 86400 = 0.5. Dates before 1900 become text and lose their time, yet keep
  // date_format set.
  const Row rows[] = {
      {"null", Null{}, Kind::kNone, "", false},
      {"padded text", std::string("  RO123   "), Kind::kSharedString, "RO123", false},
      {"blank text", std::string("     "), Kind::kSharedString, "", false},
      {"empty text", std::string(), Kind::kSharedString, "", false},
      {"markup kept for escaping", std::string("A & B \"C\" <D>"), Kind::kSharedString,
       "A & B \"C\" <D>", false},
      {"diacritics", std::string("Țesătorii Șoimului ăîâ"), Kind::kSharedString,
       "Țesătorii Șoimului ăîâ", false},
      {"controls removed, tab LF CR kept",
       std::string("a\x01"
                   "b\tc\nd\re\x7f"),
       Kind::kSharedString, "ab\tc\nd\re", false},
      {"controls removed before trimming", std::string("\x02 x \x1f"), Kind::kSharedString, "x",
       false},
      {"C1 control removed",
       std::string("a\xC2\x85"
                   "b"),
       Kind::kSharedString, "ab", false},
      {"U+FFFF removed",
       std::string("a\xEF\xBF\xBF"
                   "b"),
       Kind::kSharedString, "ab", false},
      {"invalid UTF-8 replaced",
       std::string("a\xFF"
                   "b\xC3"),
       Kind::kSharedString,
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD",
       false},
      {"surrogate replaced", std::string("\xED\xA0\x80"), Kind::kSharedString,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},
      {"four-byte kept", std::string("\xF0\x9F\x98\x80"), Kind::kSharedString, "\xF0\x9F\x98\x80",
       false},
      {"N 19.00", Decimal(1900, 2), Kind::kNumber, "19", false},
      {"N 5.50", Decimal(550, 2), Kind::kNumber, "5.5", false},
      {"N 1234.56", Decimal(123456, 2), Kind::kNumber, "1234.56", false},
      {"N -0.40", Decimal(-40, 2), Kind::kNumber, "-0.4", false},
      {"N 0.00", Decimal(0, 2), Kind::kNumber, "0", false},
      {"N large", Decimal(static_cast<__int128>(12345678901234567) * 100 + 1, 2), Kind::kNumber,
       "12345678901234567.01", false},
      {"N trailing zeros of a whole number", Decimal(-500, 2), Kind::kNumber, "-5", false},
      {"N 18 places", Decimal(1, 18), Kind::kNumber, "0.000000000000000001", false},
      {"N 36 digits beyond 64 bits",
       Decimal(
           -(static_cast<__int128>(123456789012345678) * 1000000000000000000 + 901234567890123450),
           6),
       Kind::kNumber, "-123456789012345678901234567890.12345", false},
      {"I 0", int32_t{0}, Kind::kNumber, "0", false},
      {"I negative", int32_t{-2147483647 - 1}, Kind::kNumber, "-2147483648", false},
      {"B 0.1", 0.1, Kind::kNumber, "0.1", false},
      {"B -0.0", -0.0, Kind::kNumber, "0", false},
      {"B 1e20 without exponent", 1e20, Kind::kNumber, "100000000000000000000", false},
      {"B 1.5e-7 without exponent", 1.5e-7, Kind::kNumber, "0.00000015", false},
      {"B NaN", std::nan(""), Kind::kNone, "", false},
      {"B infinity", std::numeric_limits<double>::infinity(), Kind::kNone, "", false},
      {"D 2024-01-01", ymd(2024, 1, 1), Kind::kNumber, "45292", true},
      {"D 1900-03-01", ymd(1900, 3, 1), Kind::kNumber, "61", true},
      {"D 1900-02-28", ymd(1900, 2, 28), Kind::kNumber, "60", true},
      {"D 1900-01-01", ymd(1900, 1, 1), Kind::kNumber, "2", true},
      {"D 1899-12-31", ymd(1899, 12, 31), Kind::kSharedString, "12/31/1899", true},
      {"D 0001-02-03", ymd(1, 2, 3), Kind::kSharedString, "02/03/0001", true},
      {"D empty", Date(), Kind::kSharedString, "  /  /    ", true},
      {"T noon", DateTime(ymd(2024, 1, 1), 43200), Kind::kNumber, "45292.5", true},
      {"T midnight", DateTime(ymd(2024, 1, 1), 0), Kind::kNumber, "45292", true},
      {"T before 1900", DateTime(ymd(1899, 12, 31), 60), Kind::kSharedString, "12/31/1899", true},
      {"T empty", DateTime(), Kind::kSharedString, "  /  /    ", true},
      {"L true", true, Kind::kSharedString, "Yes", false},
      {"L false", false, Kind::kSharedString, "No", false},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed name
  // tells which row failed.
  for (const Row& row : rows) {
    const CellContent c = cell_content(row.value);
    EXPECT_EQ(c.kind, row.kind) << row.name;
    EXPECT_EQ(c.text, row.text) << row.name;
    EXPECT_EQ(c.date_format, row.date_format) << row.name;
  }
}

TEST(CellContentTest, EscapesForXmlAndMarksOuterBlanks) {
  struct Row {
    std::string text, escaped;
    bool preserve;
  };
  // A bare CR must become a character reference, since XML parsers turn CR LF into a single LF on
  // reading. The apostrophe stays as it is, which is valid inside double-quoted attributes. Only
  // blanks at the ends ask for preserving; inner ones do not.
  const Row rows[] = {
      {"plain", "plain", false},
      {"A&B \"C\" <D> 'E'", "A&amp;B &quot;C&quot; &lt;D&gt; 'E'", false},
      {"a\r\nb", "a&#13;\nb", false},
      {"  /  /    ", "  /  /    ", true},
      {"\tx", "\tx", true},
      {"x\n", "x\n", true},
      {"", "", false},
  };
  for (const Row& row : rows) {
    // The text already present shows that the function appends and leaves earlier content
    // unescaped.
    std::string out = "<";
    append_escaped(out, row.text);
    EXPECT_EQ(out, "<" + row.escaped) << row.text;
    EXPECT_EQ(needs_preserve(row.text), row.preserve) << row.text;
  }
}

TEST(CellContentTest, NamesColumnsWithLetters) {
  // The rows sit where the number of letters changes. Letters have no zero digit, hence the minus
  // one at each step: 703 gives 702 % 26 = 0, an A, and carries 702 / 26 = 27, which gives AA in
  // turn. XFD is the last column the format allows.
  const std::pair<int, const char*> rows[] = {{1, "A"},     {22, "V"},     {26, "Z"},
                                              {27, "AA"},   {52, "AZ"},    {702, "ZZ"},
                                              {703, "AAA"}, {16384, "XFD"}};
  for (const auto& [column, letters] : rows) EXPECT_EQ(column_letters(column), letters) << column;
}

}  // namespace
}  // namespace tallevo::xlsx
