/*
 * Derives single values of the mapping tables from the fields of one row. The functions share no
 * changing state and do not call one another, so they can run in any order. For accounts they give
 * an index into a fixed list instead of a text, and the revenue list is built from the rule table
 * at compile time, so that index and account stay in step.
 */
#include "ledger/rules.h"

#include <algorithm>
#include <array>
#include <span>

#include "ledger/ledger_internal.h"
#include "platform/text/text.h"
#include "textpattern/textpattern.h"

namespace tallevo::ledger_internal {

std::string tax_code(std::string_view clientcif) {
  std::string code = to_upper(clientcif);
  std::erase(code, '-');
  return code;
}

Decimal line_amount(const Decimal& amount) { return amount.rounded(2); }

Result<DocumentNumber> split_invoice_number(std::string_view nrfact) {
  std::string text(trim(nrfact));
  // The search needs the trimmed text: in "  X 7  " the trailing blanks would keep the pattern
  // from reaching the 7.
  Result<std::string> found = GetRegExp(text, "[0-9]+$");
  if (!found.ok())
    return Status(StatusCode::kInvoiceNumberUnsplittable, {.value = std::string(nrfact)});
  std::string digits = std::move(found).value();
  // Leading blanks count towards this width, although the split itself ignores them.
  if (Status fits = check_nrfact_width(trim_right(nrfact), "xml"); !fits.ok()) return fits;
  // The digits cut here stay in the series: 123456789012345678 gives series 1234 and number
  // 56789012345678.
  if (digits.size() > kNumberDigits) digits.erase(0, digits.size() - kNumberDigits);
  // The first occurrence goes, which need not be the trailing one.
  std::string series = text;
  if (size_t at = series.find(digits); !digits.empty() && at != std::string::npos)
    series.erase(at, digits.size());
  series = std::string(trim(series));
  if (char_count(series) > kSerieActChars) {
    return Status(StatusCode::kSeriesTooLong,
                  {.value = text, .limit = kSerieActChars, .other_limit = kNumberDigits});
  }
  return DocumentNumber{std::move(series), Decimal::parse(digits).value_or(Decimal())};
}

DueDateSource due_date_source(std::optional<Date> datascad) {
  return datascad && datascad->is_empty() ? kInvoiceDate : kOwnDueDate;
}

namespace {

struct RevenueRule {
  // Refers to the keyword arrays below without owning them, so they need static storage.
  std::span<const std::string_view> keywords;
  const char* account;
};

constexpr std::string_view kEngraving[] = {"GRAVURA"};
constexpr std::string_view kCourier[] = {"CURIER", "COURIER", "TRANSPORT"};
constexpr std::string_view kDiscount[] = {"DISCOUNT"};
constexpr std::string_view kGiftCard[] = {"GIFT CARD"};

// In the order they are applied, a later rule overriding an earlier one.
constexpr RevenueRule kRevenueRules[] = {
    {kEngraving, "704"},
    {kCourier, "708"},
    {kDiscount, "667"},
    {kGiftCard, "419"},
};

// The account of a line that no rule claims, then those of the rules.
constexpr auto kRevenueAccounts = [] {
  std::array<const char*, std::size(kRevenueRules) + 1> accounts{"707"};
  // Rule i sits at i + 1, the same shift that revenue_account() applies; the two must change
  // together.
  for (size_t i = 0; i < std::size(kRevenueRules); ++i) accounts[i + 1] = kRevenueRules[i].account;
  return accounts;
}();

}  // namespace

std::span<const char* const> revenue_accounts() { return kRevenueAccounts; }

// No keyword ends in a blank, so the blanks that pad a description matter
// not.
size_t revenue_account(std::optional<std::string_view> articol) {
  size_t account = 0;
  if (!articol) return account;
  // Runs on after a match, so the last one wins: "GIFT CARD DISCOUNT" sets 3, then 4, which is
  // 419.
  for (size_t i = 0; i < std::size(kRevenueRules); ++i)
    if (std::ranges::any_of(kRevenueRules[i].keywords, [&](std::string_view keyword) {
          return articol->find(keyword) != std::string_view::npos;
        }))
      account = i + 1;
  return account;
}

size_t vat_regime(std::optional<std::string_view> tvaincasare) {
  return tvaincasare && relational_equal(*tvaincasare, "DA") ? 1 : 0;
}

}  // namespace tallevo::ledger_internal
