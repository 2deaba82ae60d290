/*
 * Compares two invoice exports and renders the outcome as text. One pass over the SAGA rows,
 * joined to the XLSX rows, counts invoices and lines and sums amounts per rate; a second join in
 * the other direction finds the XLSX rows left without a partner. The sums of the result table are
 * added to the same report afterwards, and the final check compares them with the SAGA sums. Until
 * that step has run, the printed check reports an error, because an absent result total never
 * agrees.
 */
#include "ledger/report.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "ledger/ledger_internal.h"
#include "platform/text/text.h"
#include "platform/relational/relational.h"

namespace tallevo {

using namespace ledger_internal;

namespace {

// An amount cell added to a sum; null (no line, or a group without lines)
// adds nothing.
void add_amount(Decimal& sum, const Value& value) {
  if (std::optional<Decimal> d = decimal_of(value)) sum = sum + *d;
}

void add_amounts(ReportAmounts& sums, const Table& table, size_t row, size_t valftva,
                 size_t valtva) {
  add_amount(sums.valftva, table.at(row, valftva));
  add_amount(sums.valtva, table.at(row, valtva));
}

// C columns are padded to their width; the padding is no part of the text.
std::string shown_text(const Value& value) { return std::string(trim_right(text_of(value))); }

std::string amount_text(const Decimal& d) { return d.to_fixed(2); }

// Width is counted with char_count, the same measure report_text uses for its columns. The n >=
// width test must come first: both are unsigned, so width - n would wrap to a huge count for a
// longer text.
std::string pad_left(const std::string& text, size_t width) {
  size_t n = char_count(text);
  return n >= width ? text : std::string(width - n, ' ') + text;
}

std::string pad_right(const std::string& text, size_t width) {
  size_t n = char_count(text);
  return n >= width ? text : text + std::string(width - n, ' ');
}

// The heading gives the full count even when the list is cut. With 52 invoices and max_listed 50
// it prints 52 in the heading, 50 entries, then "si inca 2".
void list_invoices(std::string& out, const std::string& title,
                   const std::vector<ReportInvoice>& invoices, size_t max_listed) {
  out += title + ": " + std::to_string(invoices.size()) + "\n";
  const size_t shown = std::min(invoices.size(), max_listed);
  for (size_t i = 0; i < shown; ++i) {
    const ReportInvoice& inv = invoices[i];
    out += "  " + (inv.number.empty() ? std::string("(fara numar)") : inv.number);
    if (!inv.client.empty()) out += " - " + inv.client;
    out += "\n";
  }
  if (shown < invoices.size()) {
    out += "  ... si inca " + std::to_string(invoices.size() - shown) + "\n";
  }
}

}  // namespace

ReconciliationReport reconcile_exports(const Table& facturi_saga, const Table& facturi_xls,
                                       const Table& xlsx_rows) {
  ReconciliationReport report;
  const Table& saga = facturi_saga;
  const Table& xls = facturi_xls;

  // The loop below counts and sums once per joined row, so a SAGA row must not come back once for
  // each XLSX row of its number; kFirst asks for a single match.
  std::vector<JoinedRow> saga_matches =
      left_join(saga, {kSagaNrfact}, xls, {kXlsNrfact}, JoinMatches::kFirst);
  // An ordered map, so that copying it out below yields the rates in ascending order.
  std::map<Decimal, ReportAmounts> by_rate;
  // The views stay valid: the table does not change while they are held.
  std::optional<std::string_view> invoice_of;
  // Invoices per number, trailing blanks aside.
  std::unordered_map<std::string_view, size_t> invoices_of;
  for (const JoinedRow& j : saga_matches) {
    std::optional<std::string_view> nrfact;
    if (!saga.is_null(j.left, kSagaNrfact)) nrfact = saga.text(j.left, kSagaNrfact);
    // A new invoice starts where the number changes, and a row with a null number always starts
    // one. Numbers A, A, B, A make three invoices, the last of which brings A back.
    const bool new_invoice = !invoice_of || !nrfact || *nrfact != *invoice_of;
    invoice_of = nrfact;
    if (new_invoice) {
      ++report.invoices;
      // Testing for exactly 2 lists a number once, at its second run; a third run raises the count
      // to 3 and adds nothing. Null numbers are not counted here.
      if (nrfact && ++invoices_of[trim_right(*nrfact)] == 2) {
        report.repeated.push_back(
            {shown_text(saga.at(j.left, kSagaNrfact)), shown_text(saga.at(j.left, kSagaDenumire))});
      }
      if (!j.right) {
        report.saga_only.push_back(
            {shown_text(saga.at(j.left, kSagaNrfact)), shown_text(saga.at(j.left, kSagaDenumire))});
      }
    }
    // This skip must stay after the invoice block, so that an invoice without lines is still
    // counted and checked for a match.
    if (saga.is_null(j.left, kSagaValftva)) continue;  // an invoice without lines
    ++report.lines;
    // Lines with a null rate are summed under the default Decimal instead of being dropped, so the
    // rates still add up to saga_totals.
    const Decimal rate = decimal_of(saga.at(j.left, kSagaProctva)).value_or(Decimal());
    add_amounts(by_rate[rate], saga, j.left, kSagaValftva, kSagaValtva);
    add_amounts(report.saga_totals, saga, j.left, kSagaValftva, kSagaValtva);
  }
  for (const auto& [rate, amounts] : by_rate) report.rates.push_back({rate, amounts});

  const std::optional<size_t> client = xlsx_rows.column_index("CLIENT");
  // Works per row, not per run: two unmatched rows with the same number are both listed.
  for (const JoinedRow& j :
       left_join(xls, {kXlsNrfact}, saga, {kSagaNrfact}, JoinMatches::kFirst)) {
    if (j.right) continue;
    std::string name;
    // The row index of xls is used directly in xlsx_rows, which relies on both tables having the
    // same row order. Without the column or the row, the name stays empty and the list prints the
    // number alone.
    if (client && j.left < xlsx_rows.row_count())
      name = std::string(trim(text_of(xlsx_rows.at(j.left, *client))));
    report.xlsx_only.push_back({shown_text(xls.at(j.left, kXlsNrfact)), std::move(name)});
  }
  return report;
}

// Assigns the count and sums instead of adding to them, so a second call replaces the first
// result.
void add_result(ReconciliationReport& report, const Table& facturi) {
  report.result_rows = facturi.row_count();
  ReportAmounts sums;
  const std::optional<size_t> valftva = facturi.column_index(column_name(kValftva));
  const std::optional<size_t> valtva = facturi.column_index(column_name(kValtva));
  if (valftva && valtva) {
    for (size_t r = 0; r < facturi.row_count(); ++r)
      add_amounts(sums, facturi, r, *valftva, *valtva);
  }
  report.result_totals = sums;
}

// Compares the Decimal sums themselves, not their two-decimal text. The first operand keeps
// result_totals from being dereferenced while it is unset.
bool totals_agree(const ReconciliationReport& report) {
  return report.result_totals && report.result_totals->valftva == report.saga_totals.valftva &&
         report.result_totals->valtva == report.saga_totals.valtva;
}

std::string report_text(const ReconciliationReport& report, size_t max_listed) {
  std::string out = "Raport de reconciliere\n";
  out += "Facturi in exportul SAGA: " + std::to_string(report.invoices) + "\n";
  out += "Linii de factura: " + std::to_string(report.lines) + "\n";
  out += "Randuri in Facturi: " + std::to_string(report.result_rows) + "\n";
  list_invoices(out, "Facturi SAGA fara rand in exportul xlsx", report.saga_only, max_listed);
  list_invoices(out, "Randuri xlsx fara factura in exportul SAGA", report.xlsx_only, max_listed);
  if (!report.repeated.empty())
    list_invoices(out, "Numere de factura repetate in exportul SAGA", report.repeated, max_listed);

  // One line per rate, the amounts right-aligned under their headings.
  out += "Sume pe cota de TVA, din liniile SAGA:\n";
  struct Row {
    std::string label, valftva, valtva;
  };
  std::vector<Row> rows;
  // The headings are an ordinary row, so they take part in the width calculation. "Valoare fara
  // TVA" has 16 characters, so 1234.50 below it gets 9 leading spaces.
  rows.push_back({"Cota TVA", "Valoare fara TVA", "TVA"});
  for (const ReportRate& r : report.rates)
    rows.push_back({r.proctva.to_plain() + "%", amount_text(r.amounts.valftva),
                    amount_text(r.amounts.valtva)});
  rows.push_back(
      {"Total", amount_text(report.saga_totals.valftva), amount_text(report.saga_totals.valtva)});
  size_t w0 = 0, w1 = 0, w2 = 0;
  for (const Row& r : rows) {
    w0 = std::max(w0, char_count(r.label));
    w1 = std::max(w1, char_count(r.valftva));
    w2 = std::max(w2, char_count(r.valtva));
  }
  for (const Row& r : rows) {
    out += "  " + pad_right(r.label, w0) + "  " + pad_left(r.valftva, w1) + "  " +
           pad_left(r.valtva, w2) + "\n";
  }

  const std::string saga_figures =
      amount_text(report.saga_totals.valftva) + " / " + amount_text(report.saga_totals.valtva);
  // totals_agree is false both for missing and for differing sums; the second branch takes the
  // missing case, so the last one can dereference result_totals.
  if (totals_agree(report)) {
    out += "Verificare: totalurile din Facturi sunt egale cu cele ale liniilor SAGA (" +
           saga_figures + ")\n";
  } else if (!report.result_totals) {
    out += "Verificare: EROARE, Facturi nu a fost scris\n";
  } else {
    out += "Verificare: EROARE, totalurile din Facturi (" +
           amount_text(report.result_totals->valftva) + " / " +
           amount_text(report.result_totals->valtva) + ") difera de cele ale liniilor SAGA (" +
           saga_figures + ")\n";
  }
  return out;
}

}  // namespace tallevo
