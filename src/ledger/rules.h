// The accounting rules of the ledger mapping, in the order in which its steps
// apply them: each a plain function of one row's values, or the choice among
// a few fixed texts that a row takes. A missing value (a left join's missing
// partner) is nullopt; it satisfies no equality and contains no keyword. The
// columns not named here hold the exports' fields as the steps copy them
// (some in upper case: facturi_saga.cc, facturi_xls.cc), or their blank.
//
// The steps read the values of a row, call these and store what they give;
// the code that builds the columns in ranges of rows knows none of them.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/numbers/date.h"
#include "platform/numbers/decimal.h"
#include "platform/status/status.h"

namespace tallevo::ledger_internal {

// ---- cFacturiSaga: a line with its invoice's header

// The client's tax code (cod_fiscal): upper case, every "-" removed. Not
// trimmed: the C(20) column cuts or pads it and keeps its blanks.
std::string tax_code(std::string_view clientcif);

// A line amount (valftva, valtva): rounded to 2 decimals, half away from
// zero, line by line, so that the invoice's sums add rounded lines.
Decimal line_amount(const Decimal& amount);

// ---- cFacturi: the number split

// The document number has at most this many digits.
inline constexpr size_t kNumberDigits = 14;

struct DocumentNumber {
  std::string series;  // serie_act
  Decimal number;      // nract
};

// The series and number of invoice number `nrfact`:
//   1. the invoice number, trimmed;
//   2. the run of decimal digits with which it ends (also a run that ends
//      a line inside it), none when it ends in no digit;
//   3. the number text: the last kNumberDigits digits of that run;
//   4. nract: the value of the number text, 0 when there is none;
//   5. serie_act: the trimmed invoice number without the first occurrence
//      of the number text, trimmed again (SB012 gives SB and 12, SB12-12
//      gives SB-12 and 12, FACT gives FACT and 0).
// Gives the warning when the pattern cannot finish on the text (many
// thousands of digits), when the invoice number is longer than an XLSX
// number may be (it could match none), or when the series is longer than
// serie_act holds (cut, two invoices could share a series and number).
Result<DocumentNumber> split_invoice_number(std::string_view nrfact);

// ---- cFacturi: the due date

// datascad: every invoice whose due date is the empty date (none given, or
// no valid date) is due on its date, dataact. The source of the due date of
// an invoice whose own is `datascad`; a missing one stays missing.
enum DueDateSource : size_t { kOwnDueDate, kInvoiceDate };
DueDateSource due_date_source(std::optional<Date> datascad);

// ---- cFacturi: the accounts, each a choice among fixed texts

// cont7xx, the revenue account: 707 unless a rule claims the line. The
// rules apply in this order, each claiming the lines whose description
// (articol) contains one of its keywords, so that a later rule overrides an
// earlier one:
//   1. GRAVURA                      704  engraving
//   2. CURIER, COURIER, TRANSPORT   708  courier and transport
//   3. DISCOUNT                     667  discounts
//   4. GIFT CARD (one blank)        419  gift cards
// Containment is case-sensitive; the description is in upper case already,
// so a keyword matches it in any letter case. A row without a line keeps
// 707. The accounts, 707 first, then those of the rules in their order:
std::span<const char* const> revenue_accounts();
// The index in revenue_accounts() of the account of a line described
// `articol`.
size_t revenue_account(std::optional<std::string_view> articol);

// cont442x and acont442x, the VAT account and its analytic: 4427 and none
// (one blank) for an invoice without VAT on collection, 4428 and analytic 2
// for one under it, whose tvaincasare flag (upper case already) equals DA,
// trailing blanks aside. vat_regime() gives the index in both lists: 1
// under VAT on collection, else 0.
inline constexpr std::array<const char*, 2> kVatAccounts{"4427", "4428"};
inline constexpr std::array<const char*, 2> kVatAnalytics{" ", "2"};
size_t vat_regime(std::optional<std::string_view> tvaincasare);

// incasat: no invoice is collected at issue.
inline constexpr std::array<const char*, 1> kCollected{"NU"};

}  // namespace tallevo::ledger_internal
