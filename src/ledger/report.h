// The reconciliation report of a conversion: what the two exports hold,
// which invoices one of them lacks, the amounts per VAT rate, and whether
// the result table Facturi keeps the SAGA lines' totals to the cent.
//
// It is filled in two steps while the tables are open (the exports once
// cFacturiXls is built, the result once it is written) and printed as
// plain text, Romanian without diacritics:
//
//   ReconciliationReport r = reconcile_exports(saga, xls, facturitemp);
//   add_result(r, facturi);
//   std::cout << report_text(r);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/numbers/decimal.h"
#include "platform/table/table.h"

namespace tallevo {

struct ReportInvoice {
  std::string number;
  std::string client;
};

struct ReportAmounts {
  Decimal valftva;
  Decimal valtva;
};

struct ReportRate {
  Decimal proctva;
  ReportAmounts amounts;
};

struct ReconciliationReport {
  size_t invoices = 0;     // invoices of the SAGA export
  size_t lines = 0;        // their lines
  size_t result_rows = 0;  // rows of Facturi
  // SAGA invoices whose number no XLSX row has, in export order.
  std::vector<ReportInvoice> saga_only;
  // XLSX rows whose number no SAGA invoice has, in sheet order.
  std::vector<ReportInvoice> xlsx_only;
  // SAGA invoice numbers that several invoices carry, each once, in the
  // order in which they come back (the client of the invoice that brings it
  // back); such invoices would share one address.
  std::vector<ReportInvoice> repeated;
  // The SAGA lines' sums per VAT rate, by ascending rate, and in all.
  std::vector<ReportRate> rates;
  ReportAmounts saga_totals;
  // The sums of Facturi; nullopt until add_result().
  std::optional<ReportAmounts> result_totals;
};

// Counts, unmatched invoices and sums from cFacturiSaga (`facturi_saga`,
// whose lines of one invoice follow one another), cFacturiXls
// (`facturi_xls`) and the importer's result it was built from, row for row
// (`xlsx_rows`; its column CLIENT, when it has one, names the client of an
// XLSX row). Invoice numbers match as the mapping's join matches them. Rows
// without a line (an invoice without lines) count as an invoice and add no
// amount. An invoice is a run of rows of one number, so a number counts as
// repeated when its rows come back after another invoice's; two invoices
// of one number side by side count as one.
ReconciliationReport reconcile_exports(const Table& facturi_saga, const Table& facturi_xls,
                                       const Table& xlsx_rows);

// Sets the row count and the sums of valftva and valtva of `facturi` (the
// result table, null sums skipped).
void add_result(ReconciliationReport& report, const Table& facturi);

// Whether the result's sums are known and equal the SAGA lines' sums.
bool totals_agree(const ReconciliationReport& report);

// The report as lines of text, each ending in a line break: counts, the
// unmatched invoices of each side and, when there are any, the repeated
// SAGA numbers (at most `max_listed` each, then the count of the rest), the
// sums per rate and in all (two decimals), and the check of the result's
// sums, with both figures when they differ.
std::string report_text(const ReconciliationReport& report, size_t max_listed = 50);

}  // namespace tallevo
