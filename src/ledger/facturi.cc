// Step 3: lines joined with their addresses, numbers split, due dates and
// accounts assigned.
#include <algorithm>
#include <array>
#include <span>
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
// finish on it (a number of many thousands of digits), when it is too long
// to match an XLSX number, or when its series is longer than serie_act
// holds: cut, two invoices could share one series and number.
Result<DocumentNumber> split_invoice_number(std::string_view nrfact) {
  std::string text(trim(nrfact));
  std::string digits;
  try {
    digits = GetRegExp(text, "[0-9]+$");
  } catch (const RegexError&) {
    return Error{"Numarul facturii nu poate fi impartit in serie si numar: " +
                 cut_chars(nrfact, kShownNumberChars)};
  }
  if (Status fits = check_nrfact_width(trim_right(nrfact), "xml"); !fits.ok()) return fits.error();
  if (digits.size() > kNumberDigits) digits.erase(0, digits.size() - kNumberDigits);
  // The first occurrence goes, which need not be the trailing one (SB12-12
  // gives the series SB-12).
  std::string series = text;
  if (size_t at = series.find(digits); !digits.empty() && at != std::string::npos)
    series.erase(at, digits.size());
  series = std::string(trim(series));
  if (char_count(series) > kSerieActChars) {
    return Error{"Numarul facturii " + text + " nu incape in serie (cel mult " +
                 std::to_string(kSerieActChars) + " de caractere) si numar (cel mult " +
                 std::to_string(kNumberDigits) + " cifre)"};
  }
  return DocumentNumber{std::move(series), Decimal::parse(digits).value_or(Decimal())};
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
// its description, else the default (a row without a line included), as
// its index in revenue_accounts(). No keyword ends in a blank, so the
// padding of the description matters not.
size_t revenue_account(const Table& saga, size_t row) {
  size_t account = 0;
  if (saga.is_null(row, kSagaArticol)) return account;
  const std::string_view articol = saga.text(row, kSagaArticol);
  for (size_t i = 0; i < revenue_rules().size(); ++i) {
    for (std::string_view k : revenue_rules()[i].keywords) {
      if (articol.find(k) != std::string_view::npos) {
        account = i + 1;
        break;
      }
    }
  }
  return account;
}

// The default revenue account, then those of the rules in their order.
std::vector<const char*> revenue_accounts() {
  std::vector<const char*> accounts = {kDefaultRevenueAccount};
  for (const RevenueRule& rule : revenue_rules()) accounts.push_back(rule.account);
  return accounts;
}

// Invoice numbers split per task: the lines of an invoice follow one
// another, so a run of rows of one number is split once.
constexpr size_t kRunsPerTask = 256;

}  // namespace

Result<Table> build_facturi(const Table& saga, const Table* xls, const LedgerOptions& options) {
  const Table no_xls(kXlsTable, xls_columns());
  const Table& addresses = xls ? *xls : no_xls;

  // One XLSX row per invoice number: a number repeated on later rows would
  // otherwise count each of its lines once per row. So every row of saga
  // gives one row, its own.
  TaskPool pool(options.threads);
  const size_t rows = saga.row_count();
  std::vector<size_t> saga_rows(rows), address(rows);
  {
    const std::vector<JoinedRow> joined = left_join(saga, {kSagaNrfact}, addresses, {kXlsNrfact},
                                                    JoinMatches::kFirst, parallel_on(pool));
    run_in_ranges(pool, rows, [&](size_t begin, size_t end) {
      for (size_t r = begin; r < end; ++r) {
        saga_rows[r] = joined[r].left;
        address[r] = joined[r].right.value_or(Table::kNoRow);
      }
    });
  }

  // Every number is split before any column is built, so that one that
  // cannot be split ends the step at once: the first such row's number.
  std::vector<char> starts_run(rows);
  run_in_ranges(pool, rows, [&](size_t begin, size_t end) {
    for (size_t r = begin; r < end; ++r)
      starts_run[r] = r == 0 || saga.text(r, kSagaNrfact) != saga.text(r - 1, kSagaNrfact);
  });
  std::vector<size_t> run_starts, run_of_row(rows);
  for (size_t r = 0; r < rows; ++r) {
    if (starts_run[r]) run_starts.push_back(r);
    run_of_row[r] = run_starts.size() - 1;
  }
  const size_t runs = run_starts.size();
  std::vector<Result<DocumentNumber>> docs(runs, Error{});
  const size_t tasks = (runs + kRunsPerTask - 1) / kRunsPerTask;
  pool.run(tasks, [&](size_t t) {
    for (size_t i = t * kRunsPerTask; i < std::min(runs, (t + 1) * kRunsPerTask); ++i) {
      docs[i] = split_invoice_number(saga.text(run_starts[i], kSagaNrfact));
      if (!docs[i].ok()) return;  // the runs after it are never read
    }
  });
  for (const Result<DocumentNumber>& doc : docs)
    if (!doc.ok()) return doc.error();

  Table out(kFacturiTable, facturi_columns());
  out.append_blanks(rows);
  // Each column is built in ranges of rows; `rows_of(v, begin, end)` is the
  // part of an index vector that a range gathers.
  auto rows_of = [](const std::vector<size_t>& v, size_t begin, size_t end) {
    return std::span(v).subspan(begin, end - begin);
  };
  auto gather = [&](FacturiColumn to, const Table& from, size_t from_col,
                    const std::vector<size_t>& from_rows) {
    return RangedColumn{&out, to, [&, from_col](Table& piece, size_t begin, size_t end) {
                          piece.gather_column(0, 0, from, from_col, rows_of(from_rows, begin, end));
                        }};
  };
  auto copy = [&](FacturiColumn to, SagaColumn from) { return gather(to, saga, from, saga_rows); };
  // The series and numbers, one row per run, gathered onto the run's rows.
  Table numbers(kFacturiTable, facturi_columns());
  numbers.append_blanks(runs);
  auto number = [&](FacturiColumn to, auto part) {
    return RangedColumn{&numbers, to, [&, part](Table& piece, size_t begin, size_t end) {
                          for (size_t i = begin; i < end; ++i)
                            piece.set(i - begin, 0, part(docs[i].value()));
                        }};
  };
  // A column whose every row takes one of a few `texts`, the one that
  // choose(row) indexes: gathered from a table of a row per text.
  std::vector<Table> choices;
  choices.reserve(kFacturiColumnCount);
  auto choice = [&](FacturiColumn to, std::vector<const char*> texts, auto choose) {
    choices.emplace_back(kFacturiTable, std::vector<Column>{facturi_columns()[to]});
    Table& table = choices.back();
    for (const char* text : texts) table.append(make_row(std::string(text)));
    return RangedColumn{&out, to, [&table, choose](Table& piece, size_t begin, size_t end) {
                          std::vector<size_t> chosen(end - begin);
                          for (size_t r = begin; r < end; ++r) chosen[r - begin] = choose(r);
                          piece.gather_column(0, 0, table, 0, chosen);
                        }};
  };
  const auto on_collection = [&](size_t r) -> size_t {
    return relational_equal(saga.text(r, kSagaTvaincasare), "DA") ? 1 : 0;
  };
  build_columns_in_ranges(
      pool, {number(kSerieAct, [](const DocumentNumber& d) -> Value { return d.series; }),
             number(kNract, [](const DocumentNumber& d) -> Value { return d.number; })});
  // acont7xx, acont4111, casa, cont5xx and acont5xx stay empty, the blank.
  build_columns_in_ranges(
      pool,
      {
          copy(kArticol, kSagaArticol),
          copy(kDenumire, kSagaDenumire),
          copy(kCodFiscal, kSagaCodFiscal),
          copy(kRegCom, kSagaRegCom),
          copy(kNrfact, kSagaNrfact),
          gather(kAdresa, addresses, kXlsAdresa, address),
          gather(kSerieAct, numbers, kSerieAct, run_of_row),
          gather(kNract, numbers, kNract, run_of_row),
          copy(kDataact, kSagaDataact),
          {&out, kDatascad,
           [&](Table& piece, size_t begin, size_t end) {
             // The due date is the invoice date when there is none.
             piece.gather_column(0, 0, saga, kSagaDatascad, rows_of(saga_rows, begin, end));
             for (size_t r = begin; r < end; ++r)
               if (!saga.is_null(r, kSagaDatascad) && saga.date(r, kSagaDatascad).is_empty())
                 piece.set(r - begin, 0, saga.at(r, kSagaDataact));
           }},
          copy(kProctva, kSagaProctva),
          copy(kValftva, kSagaValftva),
          copy(kValtva, kSagaValtva),
          choice(kCont7xx, revenue_accounts(), [&](size_t r) { return revenue_account(saga, r); }),
          choice(kCont442x, {kVatAccount, kVatOnCollectionAccount}, on_collection),
          choice(kAcont442x, {kNoVatAnalytic, kVatOnCollectionAnalytic}, on_collection),
          choice(kIncasat, {kNotCollected}, [](size_t) { return 0; }),
          copy(kTvaincasare, kSagaTvaincasare),
          copy(kTaxareinversa, kSagaTaxareinversa),
      });
  return out;
}

}  // namespace tallevo
