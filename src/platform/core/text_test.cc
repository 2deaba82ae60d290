/*
 * Checks the text functions on Romanian letters, other scripts and malformed bytes, comparing
 * results with literal values. The longer cases run as tables, with the row number or the text
 * itself shown on failure. Code-page checks use raw bytes on one side and UTF-8 on the other.
 */
#include "platform/core/text.h"

#include <gtest/gtest.h>

namespace tallevo {
namespace {

// "Bucureștiț" takes 12 bytes for its 10 characters, so a byte count would fail here.
TEST(TextTest, CountsAndCutsCharactersNotBytes) {
  EXPECT_EQ(char_count("Bucureștiț"), 10u);
  EXPECT_EQ(cut_chars("șțăâî", 2), "șț");
  EXPECT_EQ(pad_or_cut("ăb", 4), "ăb  ");
  EXPECT_EQ(pad_or_cut("ăbcd", 2), "ăb");
}

// Long texts are counted and trimmed eight bytes at a time: a character or
// blank on either side of a word boundary must still be seen.
TEST(TextTest, CountsAndTrimsLongTextsAcrossWordBoundaries) {
  // In row 2 the "ș" straddles bytes 7 and 8. In row 3 a lone C8 before a blank counts as one
  // character. In the last row trimming drops 8 blanks, then one more by single bytes, leaving 17
  // with the inner blanks intact.
  struct Case {
    std::string text;
    size_t chars;
    size_t trimmed_bytes;
  } cases[] = {
      {std::string(250, ' '), 250, 0},
      {"x" + std::string(249, ' '), 250, 1},
      {std::string(7, 'a') + "ș" + std::string(16, ' '), 24, 9},
      {std::string(15, 'a') + "\xC8" + std::string(8, ' '), 24, 16},
      {std::string(16, ' ') + "ț", 17, 18},
      {"abcdefgh" + std::string(8, ' ') + "i " + std::string(8, ' '), 26, 17},
  };
  int n = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(char_count(c.text), c.chars) << "row " << n;
    EXPECT_EQ(trim_right(c.text).size(), c.trimmed_bytes) << "row " << n;
    ++n;
  }
}

// Comma and cedilla forms of s and t must each keep their own kind.
TEST(TextTest, UpperCaseIsUnicodeAware) {
  EXPECT_EQ(to_upper("ăâîșțşţ Gravură"), "ĂÂÎȘȚŞŢ GRAVURĂ");
  EXPECT_EQ(ascii_lower("FACTURI.XML"), "facturi.xml");
}

TEST(TextTest, DiacriticsGoFromLettersAlone) {
  struct Case {
    std::string text, plain;
  } cases[] = {
      {"ȚaraȘi", "TaraSi"},
      {"ăâîșțşţ ĂÂÎȘȚŞŢ", "aaistst AAISTST"},
      {"Dată plății", "Data platii"},
      {"e\u0301 élan Öl", "e elan Ol"},  // a mark of its own, too
      {"Москва й 北京 한국", "Москва и 北京 한국"},
      {"Total_1", "Total_1"},
  };
  for (const Case& c : cases) EXPECT_EQ(without_diacritics(c.text), c.plain) << c.text;
}

TEST(TextTest, RelationalEqualitySetsTrailingBlanksAside) {
  EXPECT_TRUE(relational_equal("SB12  ", "SB12"));
  EXPECT_FALSE(relational_equal(" SB12", "SB12"));
  EXPECT_FALSE(relational_equal("sb12", "SB12"));
  EXPECT_FALSE(relational_equal("SB1", "SB12"));
}

TEST(TextTest, ConvertsCodePages) {
  // Both code pages place the cedilla letters at BA and FE, not the comma forms.
  EXPECT_EQ(*decode_charset("\xBA\xFE", "windows-1250"), "şţ");
  EXPECT_EQ(*decode_charset("\xBA\xFE", "ISO-8859-2"), "şţ");
  EXPECT_EQ(*encode_charset("şţ€✓", "windows-1250"), "\xBA\xFE\x80?");
  EXPECT_FALSE(decode_charset("x", "no-such-charset"));
  EXPECT_TRUE(is_valid_utf8("ș"));
  // A lead byte with nothing after it is invalid.
  EXPECT_FALSE(is_valid_utf8("\xC8"));
  EXPECT_EQ(make_valid_utf8("a\xC8"), "a\xEF\xBF\xBD");
  EXPECT_EQ(*utf8_encode(0x219), "ș");
  EXPECT_FALSE(utf8_encode(0xD800));
}

}  // namespace
}  // namespace tallevo
