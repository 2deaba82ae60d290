/*
 * Checks decimals mostly as text: parse() makes the value, an operation runs on it, and to_plain()
 * or to_fixed() shows the result. Several inputs sit at edges of the representation: groups of 18
 * digits, the step past 64 bits and the 10^38 limit of the units.
 */
#include "platform/numbers/decimal.h"

#include <gtest/gtest.h>

#include <string>

namespace tallevo {
namespace {

TEST(DecimalTest, ParsesAndPrintsPlain) {
  struct Case {
    const char* in;
    const char* plain;
  } cases[] = {
      {"19.00", "19"}, {"5.50", "5.5"}, {" -0.40 ", "-0.4"},
      {"+7", "7"},     {"0.000", "0"},  {"-0", "0"},
      {".5", "0.5"},   {"12.", "12"},   {"123456789012345.6789", "123456789012345.6789"},
  };
  for (const Case& c : cases) {
    auto d = Decimal::parse(c.in);
    ASSERT_TRUE(d) << c.in;
    EXPECT_EQ(d->to_plain(), c.plain) << c.in;
  }
}

// Digits are printed 18 at a time: zeros inside a group and across groups
// must survive, and so must the sign and the largest magnitudes.
TEST(DecimalTest, PrintsAndMeasuresLargeValues) {
  struct Case {
    const char* in;
    const char* plain;
    int integer_chars;
  } cases[] = {
      {"1000000000000000000", "1000000000000000000", 19},
      {"-1000000000000000001.5", "-1000000000000000001.5", 20},
      {"999999999999999999", "999999999999999999", 18},
      {"123456789012345678901234567890123456", "123456789012345678901234567890123456", 36},
      {"-100000000000000000000000000000000000", "-100000000000000000000000000000000000", 37},
      {"0.000000000000000001", "0.000000000000000001", 1},
      {"-0.5", "-0.5", 2},
      {"18446744073709551616", "18446744073709551616", 20},
  };
  for (const Case& c : cases) {
    auto d = Decimal::parse(c.in);
    ASSERT_TRUE(d) << c.in;
    EXPECT_EQ(d->to_plain(), c.plain) << c.in;
    EXPECT_EQ(d->integer_chars(), c.integer_chars) << c.in;
    // Rebuilding from units() splits the value into its two halves again. 18446744073709551616 is
    // 2^64, so its low half is 0 and its high half 1.
    EXPECT_EQ(Decimal(d->units(), d->scale()), *d) << c.in;
  }
}

TEST(DecimalTest, RejectsWhatIsNoPlainDecimal) {
  for (const char* in : {"", "  ", "1e5", "1,5", "1.2.3", "--1", "abc", "1 2", "."})
    EXPECT_FALSE(Decimal::parse(in)) << in;
}

// 0.005 is 5 units at scale 3: dividing by 10 leaves 5, and 5 * 2 reaches 10, so it goes up to
// 0.01. For 0.0049 the remainder is 49 of 100 and 98 falls short.
TEST(DecimalTest, RoundsHalfAwayFromZero) {
  struct Case {
    const char* in;
    int places;
    const char* out;
  } cases[] = {
      {"0.005", 2, "0.01"}, {"-0.005", 2, "-0.01"}, {"0.0049", 2, "0.00"},
      {"2.345", 2, "2.35"}, {"1", 2, "1.00"},       {"-2.5", 0, "-3"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Decimal::parse(c.in)->rounded(c.places).to_fixed(c.places), c.out) << c.in;
}

TEST(DecimalTest, ManyDigitsKeepTheirValueWhenGivenMorePlaces) {
  // 36 digits take two more places in 128 bits, not three: past that the
  // value must stay as it is, not wrap around.
  const std::string digits = "340282366920938463463374607431768211";
  Decimal big = *Decimal::parse(digits);
  Decimal tiny = *Decimal::parse("0.000001");
  EXPECT_EQ(big.rounded(4).to_plain(), digits);
  EXPECT_EQ(big.to_fixed(2), digits + ".00");
  // rounded(4) would pass 10^38 units and returns the value at scale 0, so to_fixed() adds the
  // four zeros to the text instead.
  EXPECT_EQ(big.to_fixed(4), digits + ".0000");
  EXPECT_LT(tiny, big);
  EXPECT_LT(*Decimal::parse("-" + digits), tiny);
  // Both sides have the same units, at scale 3 and scale 0, and the larger cannot take three
  // places. Only comparing the integer parts tells them apart.
  EXPECT_LT(*Decimal::parse("340282366920938463463374607431768.211"), big);
  EXPECT_GT(*Decimal::parse("340282366920938463463374607431768.212"),
            *Decimal::parse("340282366920938463463374607431768.211"));
  // One more place still fits, so the sum is held at scale 1; with tiny the common scale falls to
  // 0 and 0.000001 rounds to 0.
  EXPECT_EQ((big + *Decimal::parse("0.5")).to_plain(), digits + ".5");
  EXPECT_EQ((big + tiny).to_plain(), digits) << "places that the sum cannot hold are rounded off";
}

TEST(DecimalTest, SumsExactlyToTheCent) {
  Decimal sum;
  for (int i = 0; i < 1000; ++i) sum = sum + *Decimal::parse("0.1");
  EXPECT_EQ(sum.to_plain(), "100");
  EXPECT_EQ((*Decimal::parse("1.10") <=> *Decimal::parse("1.1")), std::strong_ordering::equal);
  EXPECT_LT(*Decimal::parse("-3"), *Decimal::parse("0.01"));
}

TEST(DecimalTest, FromDoubleTakesTheShortestText) {
  EXPECT_EQ(Decimal::from_double_shortest(0.1)->to_plain(), "0.1");
  EXPECT_EQ(Decimal::from_double_shortest(12.5)->to_plain(), "12.5");
  EXPECT_EQ(Decimal::from_double_shortest(3.0)->to_plain(), "3");
  EXPECT_EQ(Decimal::from_double_shortest(1e20)->to_plain(), "100000000000000000000");
  // The double nearest 2.675 lies slightly below it, so rounding the binary value would give 2.67;
  // rounding the shortest text gives 2.68.
  EXPECT_EQ(Decimal::from_double(2.675, 2)->to_plain(), "2.68");
  EXPECT_FALSE(Decimal::from_double_shortest(1.0 / 0.0));
}

}  // namespace
}  // namespace tallevo
