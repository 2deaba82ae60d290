// Step 3: lines joined with their addresses, numbers split, due dates and
// accounts assigned.
#include <array>
#include <optional>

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

// The series and number of `nrfact`, or nullopt after a warning when the
// pattern cannot finish on it (a number of many thousands of digits).
std::optional<DocumentNumber> split_invoice_number(Platform& platform, std::string_view nrfact) {
  std::string text(trim(nrfact));
  std::string digits;
  try {
    digits = GetRegExp(text, "[0-9]+$");
  } catch (const RegexError&) {
    platform.dialogs.message_box("Numarul facturii nu poate fi impartit in serie si numar: " +
                                     cut_chars(nrfact, kShownNumberChars),
                                 Icon::kWarning, kCaption);
    return std::nullopt;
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

}  // namespace

bool build_facturi(Platform& platform) {
  Workspace& ws = platform.workspace;
  const Table* saga = ws.find(kSagaTable);
  if (!saga) return false;
  const Table* found_xls = ws.find(kXlsTable);
  Table no_xls(kXlsTable, xls_columns());
  const Table& xls = found_xls ? *found_xls : no_xls;

  // One XLSX row per invoice number: a number repeated on later rows would
  // otherwise count each of its lines once per row.
  std::vector<JoinedRow> joined =
      left_join(*saga, {kSagaNrfact}, xls, {kXlsNrfact}, JoinMatches::kFirst);

  // Every number is split before cFacturi is created, so that one that cannot
  // be split leaves no table behind. The lines of an invoice follow one
  // another: one split per run of them.
  std::vector<DocumentNumber> docs;
  std::vector<size_t> doc_of_row(joined.size());
  std::optional<std::string> split_of;
  for (size_t r = 0; r < joined.size(); ++r) {
    if (std::string text = text_of(saga->at(joined[r].left, kSagaNrfact)); text != split_of) {
      std::optional<DocumentNumber> doc = split_invoice_number(platform, text);
      if (!doc) return false;
      docs.push_back(std::move(*doc));
      split_of = std::move(text);
    }
    doc_of_row[r] = docs.size() - 1;
  }

  Table& out = ws.create(kFacturiTable, facturi_columns());
  out.reserve_rows(joined.size());
  const std::string kEmpty;
  const Value kOnCollection = std::string("DA");
  for (size_t r = 0; r < joined.size(); ++r) {
    const JoinedRow& j = joined[r];
    const DocumentNumber& doc = docs[doc_of_row[r]];
    auto saga_at = [&](SagaColumn c) { return saga->at(j.left, c); };
    const bool on_collection = values_equal(saga_at(kSagaTvaincasare), kOnCollection);
    SlotRow<kFacturiColumnCount> row;
    row[kArticol] = saga_at(kSagaArticol);
    row[kDenumire] = saga_at(kSagaDenumire);
    row[kCodFiscal] = saga_at(kSagaCodFiscal);
    row[kRegCom] = saga_at(kSagaRegCom);
    row[kNrfact] = saga_at(kSagaNrfact);
    row[kAdresa] = partner_value(xls, j.right, kXlsAdresa);
    row[kSerieAct] = doc.series;
    row[kNract] = doc.number;
    row[kDataact] = saga_at(kSagaDataact);
    row[kDatascad] = saga_at(kSagaDatascad);
    row[kProctva] = saga_at(kSagaProctva);
    row[kValftva] = saga_at(kSagaValftva);
    row[kValtva] = saga_at(kSagaValtva);
    row[kCont7xx] = std::string(kDefaultRevenueAccount);
    row[kAcont7xx] = kEmpty;
    row[kAcont4111] = kEmpty;
    row[kCont442x] = std::string(on_collection ? kVatOnCollectionAccount : kVatAccount);
    row[kAcont442x] = std::string(on_collection ? kVatOnCollectionAnalytic : kNoVatAnalytic);
    row[kIncasat] = std::string(kNotCollected);
    row[kCasa] = kEmpty;
    row[kCont5xx] = kEmpty;
    row[kAcont5xx] = kEmpty;
    row[kTvaincasare] = saga_at(kSagaTvaincasare);
    row[kTaxareinversa] = saga_at(kSagaTaxareinversa);
    out.append(std::move(row).take());
  }

  update_where(
      out,
      [](const Table& t, size_t r) {
        return !t.is_null(r, kDatascad) && t.date(r, kDatascad).is_empty();
      },
      kDatascad, [](const Table& t, size_t r) { return t.at(r, kDataact); });
  for (const RevenueRule& rule : revenue_rules()) {
    update_where(
        out,
        [&](const Table& t, size_t r) {
          for (std::string_view k : rule.keywords)
            if (value_contains(t.at(r, kArticol), k)) return true;
          return false;
        },
        kCont7xx, Value{std::string(rule.account)});
  }
  return true;
}

}  // namespace tallevo
