#include "platform/text/text.h"

#include <gtest/gtest.h>

#include "platform/text/text_system.h"

namespace tallevo {
namespace {

TEST(TextTest, CountsAndCutsCharactersNotBytes) {
  EXPECT_EQ(char_count("Bucureștiț"), 10u);
  EXPECT_EQ(cut_chars("șțăâî", 2), "șț");
  EXPECT_EQ(pad_or_cut("ăb", 4), "ăb  ");
  EXPECT_EQ(pad_or_cut("ăbcd", 2), "ăb");
}

// Long texts are counted and trimmed eight bytes at a time: a character or
// blank on either side of a word boundary must still be seen.
TEST(TextTest, CountsAndTrimsLongTextsAcrossWordBoundaries) {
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

TEST(TextTest, UpperCaseIsUnicodeAware) {
  EXPECT_EQ(to_upper("ăâîșțşţ Gravură"), "ĂÂÎȘȚŞŢ GRAVURĂ");
  EXPECT_EQ(ascii_lower("FACTURI.XML"), "facturi.xml");
}

// ASCII texts skip ICU: they must come out as ICU maps them, and a text
// with one byte beyond ASCII anywhere must still reach ICU.
TEST(TextTest, AsciiCaseMappingIsIcus) {
  std::string every_ascii_byte;
  for (int c = 0; c < 0x80; ++c) every_ascii_byte += static_cast<char>(c);
  const std::string ascii[] = {"", every_ascii_byte, "@AZ[`az{", "Factura SB-0012/a", "i I"};
  for (const std::string& text : ascii) {
    EXPECT_EQ(to_upper(text), map_case_unicode(text, true)) << text;
    EXPECT_EQ(to_lower(text), map_case_unicode(text, false)) << text;
  }
  const struct {
    std::string text, upper, lower;
  } beyond[] = {
      {"straße", "STRASSE", "straße"},
      {std::string(20, 'a') + "ß", std::string(20, 'A') + "SS", std::string(20, 'a') + "ß"},
      {"Ăb Ș", "ĂB Ș", "ăb ș"},
      {"\u212A", "\u212A", "k"},  // the Kelvin sign
      {"ΟΔΟΣ ΟΔΟΣ.", "ΟΔΟΣ ΟΔΟΣ.", "οδος οδος."},  // a final sigma
      {"İ ǆ", "İ Ǆ", "i\u0307 ǆ"},
      {"\u0390" + std::string(20, 'a'), "\u0399\u0308\u0301" + std::string(20, 'A'),
       "\u0390" + std::string(20, 'a')},  // one character becomes three
      {"ă\xC8z", "Ă\uFFFDZ", "ă\uFFFDz"},  // not UTF-8
  };
  for (const auto& c : beyond) {
    EXPECT_EQ(to_upper(c.text), c.upper) << c.text;
    EXPECT_EQ(to_lower(c.text), c.lower) << c.text;
  }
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
  EXPECT_EQ(*decode_charset("\xBA\xFE", "windows-1250"), "şţ");
  EXPECT_EQ(*decode_charset("\xBA\xFE", "ISO-8859-2"), "şţ");
  EXPECT_EQ(*encode_charset("şţ€✓", "windows-1250"), "\xBA\xFE\x80?");
  EXPECT_FALSE(decode_charset("x", "no-such-charset"));
  EXPECT_TRUE(is_valid_utf8("ș"));
  EXPECT_FALSE(is_valid_utf8("\xC8"));
  EXPECT_EQ(make_valid_utf8("a\xC8"), "a\xEF\xBF\xBD");
  EXPECT_EQ(*utf8_encode(0x219), "ș");
  EXPECT_FALSE(utf8_encode(0xD800));
}

TEST(TextTest, MalformedUtf16IsReplacedOrFailsTheDecoding) {
  using Malformed = CharsetDecoder::Malformed;
  // UTF-16LE "a" then the malformed bytes; each case also cut in pieces of
  // one byte, so that the fault lies across their borders.
  const std::string cases[] = {
      {'a', 0, 0, '\xD8'},          // a lone high surrogate at the end
      {'a', 0, 0, '\xD8', 'b', 0},  // followed by no low one
      {'a', 0, 0, '\xDC', 'b', 0},  // a lone low surrogate
      {'a', 0, 'b'},                // an odd byte at the end
  };
  for (const std::string& bytes : cases) {
    for (size_t piece : {bytes.size(), size_t{1}}) {
      std::unique_ptr<CharsetDecoder> strict = CharsetDecoder::open("UTF-16LE", Malformed::kFail);
      std::unique_ptr<CharsetDecoder> lenient = CharsetDecoder::open("UTF-16LE");
      ASSERT_TRUE(strict && lenient);
      std::string replaced;
      bool decoded = true;
      for (size_t at = 0; at < bytes.size(); at += piece) {
        const std::string_view part = std::string_view(bytes).substr(at, piece);
        const bool last = at + piece >= bytes.size();
        std::string out;
        decoded = decoded && strict->decode(part, last, out);
        EXPECT_TRUE(lenient->decode(part, last, replaced));
      }
      EXPECT_FALSE(decoded) << bytes.size() << " / " << piece;
      EXPECT_NE(replaced.find("\xEF\xBF\xBD"), std::string::npos) << bytes.size() << " / " << piece;
    }
  }
  std::string out;
  ASSERT_TRUE(CharsetDecoder::open("UTF-16LE", Malformed::kFail)
                  ->decode(std::string("a\0\x3D\xD8\x00\xDE", 6), true, out));
  EXPECT_EQ(out, "a\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace tallevo
