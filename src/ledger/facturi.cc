// Step 3: lines joined with their addresses, numbers split, due dates and
// accounts assigned.
#include <array>
#include <optional>
#include <string_view>

#include "ledger/ledger.h"
#include "ledger/ledger_internal.h"
#include "platform/core/text.h"
#include "platform/relational/relational.h"
#include "textpattern/textpattern.h"

namespace tallevo {

using namespace ledger_internal;

namespace {

// The document number is at most the last 14 digits with which the invoice
// number ends; the series is the rest.
constexpr size_t kNumberDigits = 14;
constexpr size_t kSeriesChars = 20;
constexpr size_t kShownNumberChars = 50;

// The accounts that a line starts with: revenue, and VAT with its analytic
// (one blank when none) by whether the invoice is under VAT on collection.
constexpr char kDefaultRevenueAccount[] = "707";
constexpr char kVatAccount[] = "4427";
constexpr char kVatOnCollectionAccount[] = "4428";
constexpr char kVatOnCollectionAnalytic[] = "2";
constexpr char kNoVatAnalytic[] = " ";
// No invoice is collected at issue.
constexpr char kNotCollected[] = "NU";

struct DocumentNumber {
  std::string series;
  Decimal number;
};

// The series and number of `nrfact`, or the warning when the pattern cannot
// finish on it (a number of many thousands of digits).
Result<DocumentNumber> split_invoice_number(std::string_view nrfact) {
  std::string text(trim(nrfact));
  std::string digits;
  try {
    digits = GetRegExp(text, "[0-9]+$");
  } catch (const RegexError&) {
    return Error{"Numarul facturii nu poate fi impartit in serie si numar: " +
                 cut_chars(nrfact, kShownNumberChars)};
  }
  if (digits.size() > kNumberDigits) digits.erase(0, digits.size() - kNumberDigits);
  if (digits.empty()) return DocumentNumber{cut_chars(text, kSeriesChars), Decimal()};
  // The first occurrence goes, which need not be the trailing one (SB12-12
  // gives the series SB-12).
  std::string series = text;
  if (size_t at = series.find(digits); at != std::string::npos) series.erase(at, digits.size());
  return DocumentNumber{cut_chars(trim(series), kSeriesChars),
                        Decimal::parse(digits).value_or(Decimal())};
}

struct RevenueRule {
  std::vector<std::string_view> keywords;
  const char* account;
};

// Applied in this order, a later rule overriding an earlier one.
const std::array<RevenueRule, 4>& revenue_rules() {
  static const std::array<RevenueRule, 4> rules{{
      {{"GRAVURA"}, "704"},
      {{"CURIER", "COURIER", "TRANSPORT"}, "708"},
      {{"DISCOUNT"}, "667"},
      {{"GIFT CARD"}, "419"},
  }};
  return rules;
}

// The revenue account of a line: that of the last rule with a keyword in
// its description, else the default (a row without a line included). No
// keyword ends in a blank, so the padding of the description matters not.
const char* revenue_account(const Table& saga, size_t row) {
  const char* account = kDefaultRevenueAccount;
  if (saga.is_null(row, kSagaArticol)) return account;
  const std::string_view articol = saga.text(row, kSagaArticol);
  for (const RevenueRule& rule : revenue_rules()) {
    for (std::string_view k : rule.keywords) {
      if (articol.find(k) != std::string_view::npos) {
        account = rule.account;
        break;
      }
    }
  }
  return account;
}

// The due date of a line: the invoice date when it has none.
Value due_date(const Table& saga, size_t row) {
  Value due = saga.at(row, kSagaDatascad);
  if (const auto* d = std::get_if<Date>(&due); d && d->is_empty())
    return saga.at(row, kSagaDataact);
  return due;
}

}  // namespace

Result<Table> build_facturi(const Table& saga, const Table* xls) {
  const Table no_xls(kXlsTable, xls_columns());
  const Table& addresses = xls ? *xls : no_xls;

  // One XLSX row per invoice number: a number repeated on later rows would
  // otherwise count each of its lines once per row.
  std::vector<JoinedRow> joined =
      left_join(saga, {kSagaNrfact}, addresses, {kXlsNrfact}, JoinMatches::kFirst);

  // Every number is split before any row is built, so that one that cannot
  // be split ends the step at once. The lines of an invoice follow one
  // another: one split per run of them.
  std::vector<DocumentNumber> docs;
  std::vector<size_t> doc_of_row(joined.size());
  std::optional<std::string_view> split_of;
  for (size_t r = 0; r < joined.size(); ++r) {
    if (std::string_view nrfact = saga.text(joined[r].left, kSagaNrfact); nrfact != split_of) {
      Result<DocumentNumber> doc = split_invoice_number(nrfact);
      if (!doc.ok()) return doc.error();
      docs.push_back(std::move(doc).value());
      split_of = nrfact;
    }
    doc_of_row[r] = docs.size() - 1;
  }

  Table out(kFacturiTable, facturi_columns());
  out.reserve_rows(joined.size());
  const std::string kEmpty;
  for (size_t r = 0; r < joined.size(); ++r) {
    const JoinedRow& j = joined[r];
    const size_t s = j.left;
    const DocumentNumber& doc = docs[doc_of_row[r]];
    const bool on_collection = relational_equal(saga.text(s, kSagaTvaincasare), "DA");
    SlotRow<kFacturiColumnCount> row;
    row[kArticol] = saga.at(s, kSagaArticol);
    row[kDenumire] = saga.at(s, kSagaDenumire);
    row[kCodFiscal] = saga.at(s, kSagaCodFiscal);
    row[kRegCom] = saga.at(s, kSagaRegCom);
    row[kNrfact] = saga.at(s, kSagaNrfact);
    row[kAdresa] = partner_value(addresses, j.right, kXlsAdresa);
    row[kSerieAct] = doc.series;
    row[kNract] = doc.number;
    row[kDataact] = saga.at(s, kSagaDataact);
    row[kDatascad] = due_date(saga, s);
    row[kProctva] = saga.at(s, kSagaProctva);
    row[kValftva] = saga.at(s, kSagaValftva);
    row[kValtva] = saga.at(s, kSagaValtva);
    row[kCont7xx] = std::string(revenue_account(saga, s));
    row[kAcont7xx] = kEmpty;
    row[kAcont4111] = kEmpty;
    row[kCont442x] = std::string(on_collection ? kVatOnCollectionAccount : kVatAccount);
    row[kAcont442x] = std::string(on_collection ? kVatOnCollectionAnalytic : kNoVatAnalytic);
    row[kIncasat] = std::string(kNotCollected);
    row[kCasa] = kEmpty;
    row[kCont5xx] = kEmpty;
    row[kAcont5xx] = kEmpty;
    row[kTvaincasare] = saga.at(s, kSagaTvaincasare);
    row[kTaxareinversa] = saga.at(s, kSagaTaxareinversa);
    out.append(std::move(row).take());
  }
  return out;
}

}  // namespace tallevo
