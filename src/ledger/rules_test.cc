/*
 * Checks the accounting rules one function at a time, each test walking a table of inputs and
 * expected outputs. The rules take plain values, so no ledger table has to be built. A failing
 * check prints its input or the name of its case. For accounts the returned index is followed into
 * its list and the text found there is compared, so the tests do not depend on the positions
 * themselves.
 */
#include "ledger/rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tallevo::ledger_internal {
namespace {

TEST(RulesTest, TaxCodeIsUpperCaseWithoutDashes) {
  const struct {
    const char* clientcif;
    const char* code;
  } cases[] = {
      {"RO-123-456", "RO123456"}, {"ro123", "RO123"}, {" ro-1 ", " RO1 "}, {"--", ""}, {"", ""},
  };
  // The blanks of " ro-1 " must survive, and a code of dashes alone becomes empty without an
  // error.
  for (const auto& c : cases) EXPECT_EQ(tax_code(c.clientcif), c.code) << c.clientcif;
}

TEST(RulesTest, LineAmountIsRoundedHalfAwayFromZero) {
  const struct {
    const char* amount;
    const char* rounded;
  } cases[] = {
      {"0.005", "0.01"}, {"-0.005", "-0.01"}, {"0.0049", "0"}, {"1234.5650", "1234.57"}, {"7", "7"},
  };
  // Compared as plain text, where 7 stays 7 and does not become 7.00. 1234.5650 lies exactly half
  // a cent above 1234.56 and goes up; 0.0049 falls short of the half.
  for (const auto& c : cases)
    EXPECT_EQ(line_amount(*Decimal::parse(c.amount)).to_plain(), c.rounded) << c.amount;
}

TEST(RulesTest, InvoiceNumberSplitsIntoSeriesAndNumber) {
  const struct {
    std::string nrfact;
    // The digits leave the series as they were written, before they are read as a number: SB012
    // loses 012, not 12, and leaves SB.
    std::string series;
    const char* number;
  } cases[] = {
      {"SB012", "SB", "12"},
      {"FCT 012", "FCT", "12"},
      {"12AB012", "12AB", "12"},
      {"SB12-12", "SB-12", "12"},  // the first occurrence of the digits goes
      {"FACT", "FACT", "0"},
      {"  X 7  ", "X", "7"},
      {"SB000", "SB", "0"},
      {"123", "", "123"},
      {"123456789012345678", "1234", "56789012345678"},  // at most 14 digits
      {"A12345678901234", "A", "12345678901234"},
      {"A1\nB", "A\nB", "1"},  // the digits that end a line
      {"", "", "0"},
      {std::string(20, 'S') + "1", std::string(20, 'S'), "1"},
  };
  for (const auto& c : cases) {
    const Result<DocumentNumber> split = split_invoice_number(c.nrfact);
    // Has to stop the test on failure, because value() is read next.
    ASSERT_TRUE(split.ok()) << c.nrfact;
    EXPECT_EQ(split.value().series, c.series) << c.nrfact;
    EXPECT_EQ(split.value().number.to_plain(), c.number) << c.nrfact;
  }
}

TEST(RulesTest, InvoiceNumberThatCannotBeKeptWholeIsRefused) {
  // 51 characters, one above the limit. Its series of 50 would be too long as well, so the
  // expected status also shows that the width is checked first.
  const std::string too_long = std::string(50, 'A') + "1";
  const struct {
    std::string nrfact;
    Status error;
  } cases[] = {
      {std::string(21, 'S') + "1",
       Status(StatusCode::kSeriesTooLong,
              {.value = std::string(21, 'S') + "1", .limit = 20, .other_limit = 14})},
      {"F" + std::string(35, '9'),
       Status(StatusCode::kSeriesTooLong,
              {.value = "F" + std::string(35, '9'), .limit = 20, .other_limit = 14})},
      {too_long,
       Status(StatusCode::kNrfactTooLong, {.file = "xml", .value = too_long, .limit = 50})},
  };
  // F with 35 nines is within the width, but after the last 14 digits go, F and 21 nines remain:
  // 22 characters, above the 20 of the series.
  for (const auto& c : cases) {
    const Result<DocumentNumber> split = split_invoice_number(c.nrfact);
    ASSERT_FALSE(split.ok()) << c.nrfact;
    EXPECT_EQ(split.status(), c.error) << c.nrfact;
  }
}

TEST(RulesTest, DueDateDefaultsToTheInvoiceDate) {
  const struct {
    const char* name;
    // Date() is a value that happens to be empty, nullopt is no value; the two must lead to
    // different sources.
    std::optional<Date> datascad;
    DueDateSource source;
  } cases[] = {
      {"own due date", *Date::from_ymd(2024, 3, 31), kOwnDueDate},
      {"empty due date", Date(), kInvoiceDate},
      {"no due date stays missing", std::nullopt, kOwnDueDate},
  };
  for (const auto& c : cases) EXPECT_EQ(due_date_source(c.datascad), c.source) << c.name;
}

TEST(RulesTest, RevenueAccountIsThatOfTheLastRuleThatClaimsTheLine) {
  const struct {
    std::optional<std::string_view> articol;
    const char* account;
  } cases[] = {
      {"MARFA", "707"},
      {std::nullopt, "707"},
      {"", "707"},
      {"GRAVURA", "704"},
      {"TAXA TRANSPORT", "708"},
      {"CURIER RAPID", "708"},
      {"COURIER", "708"},
      {"TRANSPORTATOR", "708"},
      {"DISCOUNT", "667"},
      {"GIFT CARD", "419"},
      {"GIFTCARD", "707"},
      {"GIFT  CARD", "707"},
      {"gravura", "707"},  // descriptions come in upper case; containment is exact
      {"GRAVURA CURIER", "708"},
      {"CURIER GRAVURA", "708"},
      {"DISCOUNT TRANSPORT", "667"},
      {"GIFT CARD CURIER", "419"},
      {"GIFT CARD DISCOUNT CURIER GRAVURA", "419"},
  };
  // TRANSPORTATOR falls under TRANSPORT because containment ignores word ends. Both orders of
  // GRAVURA and CURIER give 708: the order of the rules decides, not that of the words.
  for (const auto& c : cases) {
    const size_t account = revenue_account(c.articol);
    ASSERT_LT(account, revenue_accounts().size()) << c.articol.value_or("(none)");
    EXPECT_STREQ(revenue_accounts()[account], c.account) << c.articol.value_or("(none)");
  }
}

TEST(RulesTest, VatOnCollectionTakesAccount4428WithAnalytic2) {
  const struct {
    std::optional<std::string_view> tvaincasare;
    const char* account;
    const char* analytic;
  } cases[] = {
      {"DA", "4428", "2"}, {"DA  ", "4428", "2"}, {" DA", "4427", " "}, {"DAX", "4427", " "},
      {"da", "4427", " "}, {"NU", "4427", " "},   {"", "4427", " "},    {std::nullopt, "4427", " "},
  };
  for (const auto& c : cases) {
    const size_t regime = vat_regime(c.tvaincasare);
    // Guards the indexing below; both lists have two entries, so one bound serves for them.
    ASSERT_LT(regime, kVatAccounts.size()) << c.tvaincasare.value_or("(none)");
    EXPECT_STREQ(kVatAccounts[regime], c.account) << c.tvaincasare.value_or("(none)");
    EXPECT_STREQ(kVatAnalytics[regime], c.analytic) << c.tvaincasare.value_or("(none)");
  }
}

}  // namespace
}  // namespace tallevo::ledger_internal
