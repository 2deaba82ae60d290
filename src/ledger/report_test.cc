/*
 * Checks the comparison of SAGA invoice lines with the xlsx rows and the Romanian text written
 * from it. The tests build both sides with Saga() and Xls, pass them to reconcile_exports, hand
 * add_result a small table of sums in place of a real Facturi, and then compare counts, lists and
 * the text of report_text. add_result has to run before the totals are judged; a report that never
 * got it says that Facturi was not written. Pieces of the text are compared exactly, so a change
 * of wording, spacing or order in the report must be made here too.
 */
#include "ledger/report.h"

#include <gtest/gtest.h>

#include "ledger/ledger_internal.h"

namespace tallevo {
namespace {

using namespace ledger_internal;

// One row of cFacturiSaga: an invoice line, or with a null rate an invoice
// without lines.
struct SagaRow {
  std::string nrfact;
  std::string denumire;
  // The defaults make a line at 21% with zero amounts, so a test about invoice numbers alone gives
  // just nrfact and denumire. When proctva is null the two amounts are ignored.
  const char* proctva = "21";
  const char* valftva = "0";
  const char* valtva = "0";
};

struct XlsRow {
  std::string factura;
  std::string client;
};

// The parse result is dereferenced unchecked, so s must be a number. Result() tests for the empty
// text before it calls this, and Saga() for the null rate.
Value dec(const char* s) { return *Decimal::parse(s); }

Table Saga(const std::vector<SagaRow>& rows) {
  Table t(kSagaTable, saga_columns());
  for (const SagaRow& r : rows) {
    const bool line = r.proctva != nullptr;
    // Starts with an empty text in every column, so that those not set below, such as cod_fiscal
    // and tvaincasare, are blank and the row has the full width.
    std::vector<Value> row(t.column_count(), Value{std::string()});
    row[kSagaNrfact] = r.nrfact;
    row[kSagaDenumire] = r.denumire;
    row[kSagaDataact] = Date();
    row[kSagaDatascad] = Date();
    // An invoice without lines gets nulls in the four line columns, not blanks or zeros. In the
    // first test that keeps B2 out of the line count: six rows, but five lines.
    row[kSagaArticol] = line ? Value{std::string("MARFA")} : Value{Null{}};
    row[kSagaProctva] = line ? dec(r.proctva) : Value{Null{}};
    row[kSagaValftva] = line ? dec(r.valftva) : Value{Null{}};
    row[kSagaValtva] = line ? dec(r.valtva) : Value{Null{}};
    t.append(std::move(row));
  }
  return t;
}

// The importer's result (FACTURA, CLIENT) and cFacturiXls built from it.
struct Xls {
  explicit Xls(const std::vector<XlsRow>& rows)
      : facturitemp("facturitemp", {{"FACTURA", ColumnType::kMemo}, {"CLIENT", ColumnType::kMemo}}),
        facturi_xls(kXlsTable, xls_columns()) {
    for (const XlsRow& r : rows) {
      // The two tables get the same numbers in the same order. The client is padded on both sides,
      // while the report is expected to show it trimmed, as in "Z9 - Zeta".
      facturitemp.append({r.factura, "  " + r.client + " "});
      facturi_xls.append({r.factura, std::string("ADRESA")});
    }
  }
  Table facturitemp;
  Table facturi_xls;
};

// Facturi reduced to its two sums; null where the text is empty.
Table Result(const std::vector<std::pair<const char*, const char*>>& sums) {
  Table t(kResultTable, {{"denumire", ColumnType::kMemo},
                         {"valftva", ColumnType::kNumeric, 20, 2},
                         {"valtva", ColumnType::kNumeric, 20, 2}});
  for (const auto& [valftva, valtva] : sums) {
    // A null sum still makes a row: the empty pair in the first test counts towards its five
    // result rows and adds nothing to the totals.
    t.append({std::string("X"), *valftva ? dec(valftva) : Value{Null{}},
              *valtva ? dec(valtva) : Value{Null{}}});
  }
  return t;
}

TEST(ReportTest, CountsListsTheUnmatchedAndSumsPerRate) {
  // Six rows make four invoices, the three A1 rows being one. At 21% the values are 100.10 - 10.01
  // + 0.05 = 90.14 and the VAT 21.02 - 2.10 + 0.01 = 18.93; with 50.00 at 9% and 200.00 at 0% the
  // total is 340.14.
  const Table saga = Saga({
      {"A1  ", "ALFA SRL", "21", "100.10", "21.02"},
      {"A1  ", "ALFA SRL", "9", "50.00", "4.50"},
      {"A1  ", "ALFA SRL", "21", "-10.01", "-2.10"},
      {"B2", "BETA SRL", nullptr},  // no lines
      {"C3", "GAMA SRL", "21", "0.05", "0.01"},
      {"c4", "DELTA SRL", "0", "200", "0"},
  });
  // A1 matches despite the trailing blanks; c4 does not match C4; Z9 has
  // no invoice.
  const Xls xls({{"A1", "Alfa"}, {"B2", "Beta"}, {"C4", "Delta"}, {"Z9", "Zeta"}});
  ReconciliationReport r = reconcile_exports(saga, xls.facturi_xls, xls.facturitemp);
  // These sums are per invoice and rate: A1 at 21% is 100.10 - 10.01 = 90.09, and B2 has nulls.
  // They are split differently from the report's table of rates, but must reach the same 340.14
  // and 23.43.
  add_result(r,
             Result({{"90.09", "18.92"}, {"50", "4.5"}, {"", ""}, {"0.05", "0.01"}, {"200", "0"}}));

  EXPECT_EQ(r.invoices, 4u);
  EXPECT_EQ(r.lines, 5u);
  EXPECT_EQ(r.result_rows, 5u);
  EXPECT_TRUE(totals_agree(r));
  // The rates are expected in numeric order, 0, 9, 21; ordered as text, 21 would come before 9.
  // The unmatched invoices keep the order of their rows.
  EXPECT_EQ(report_text(r),
            "Raport de reconciliere\n"
            "Facturi in exportul SAGA: 4\n"
            "Linii de factura: 5\n"
            "Randuri in Facturi: 5\n"
            "Facturi SAGA fara rand in exportul xlsx: 2\n"
            "  C3 - GAMA SRL\n"
            "  c4 - DELTA SRL\n"
            "Randuri xlsx fara factura in exportul SAGA: 2\n"
            "  C4 - Delta\n"
            "  Z9 - Zeta\n"
            "Sume pe cota de TVA, din liniile SAGA:\n"
            "  Cota TVA  Valoare fara TVA    TVA\n"
            "  0%                  200.00   0.00\n"
            "  9%                   50.00   4.50\n"
            "  21%                  90.14  18.93\n"
            "  Total               340.14  23.43\n"
            "Verificare: totalurile din Facturi sunt egale cu cele ale liniilor SAGA "
            "(340.14 / 23.43)\n");
}

TEST(ReportTest, ListsAtMostTheLimitThenCountsTheRest) {
  std::vector<SagaRow> rows;
  std::vector<XlsRow> xls_rows;
  for (int i = 1; i <= 53; ++i) {
    // S and X numbers never meet, so all 53 rows are unmatched on both sides.
    rows.push_back({"S" + std::to_string(i), "CLIENT " + std::to_string(i)});
    xls_rows.push_back({"X" + std::to_string(i), ""});
  }
  const Table saga = Saga(rows);
  const Xls xls(xls_rows);
  ReconciliationReport r = reconcile_exports(saga, xls.facturi_xls, xls.facturitemp);
  add_result(r, Result({}));
  // The report itself holds all 53 entries. The limit applies when the text is written, so one
  // report serves both limits below.
  ASSERT_EQ(r.saga_only.size(), 53u);
  ASSERT_EQ(r.xlsx_only.size(), 53u);

  const struct {
    size_t limit;
    std::string last_saga, last_xlsx;
  } limits[] = {{50, "  S50 - CLIENT 50\n", "  X50\n"}, {2, "  S2 - CLIENT 2\n", "  X2\n"}};
  for (const auto& row : limits) {
    // The row for 50 passes no limit and so checks the default too.
    const std::string text = row.limit == 50 ? report_text(r) : report_text(r, row.limit);
    // Gives 3 for the limit of 50 and 51 for the limit of 2.
    const std::string more = "  ... si inca " + std::to_string(53 - row.limit) + "\n";
    EXPECT_NE(text.find("Facturi SAGA fara rand in exportul xlsx: 53\n  S1 - CLIENT 1\n"),
              std::string::npos)
        << row.limit;
    // Searching for the last entry, the remainder line and the next heading as one text shows that
    // nothing stands between them.
    EXPECT_NE(text.find(row.last_saga + more + "Randuri xlsx"), std::string::npos) << row.limit;
    EXPECT_NE(text.find(row.last_xlsx + more + "Sume pe cota"), std::string::npos) << row.limit;
    // The first invoice past the limit must be absent. The blank is the one before the dash, so
    // "S3 " cannot match a longer number such as S30.
    EXPECT_EQ(text.find("S" + std::to_string(row.limit + 1) + " "), std::string::npos) << row.limit;
  }
}

// Around the limit of 50: every invoice up to the limit listed, then the count
// of the others, exactly.
TEST(ReportTest, CountsTheRestExactlyAroundTheLimit) {
  for (int count : {49, 50, 51, 52, 53}) {
    std::vector<SagaRow> rows;
    for (int i = 1; i <= count; ++i) rows.push_back({"S" + std::to_string(i), ""});
    const Table saga = Saga(rows);
    const Xls xls({});
    ReconciliationReport r = reconcile_exports(saga, xls.facturi_xls, xls.facturitemp);
    add_result(r, Result({}));
    const std::string text = report_text(r);
    const size_t from = text.find("Facturi SAGA fara rand in exportul xlsx: ");
    // The slice ends at the heading of the xlsx list, which is printed even when that list is
    // empty, as it is here.
    const size_t to = text.find("Randuri xlsx");
    ASSERT_NE(from, std::string::npos) << count;
    ASSERT_NE(to, std::string::npos) << count;
    std::string expected = "Facturi SAGA fara rand in exportul xlsx: " + std::to_string(count) + "\n";
    for (int i = 1; i <= std::min(count, 50); ++i) expected += "  S" + std::to_string(i) + "\n";
    // At 49 and 50 there is no such line; at 51 it reads "si inca 1", so a single entry too many
    // is counted and not listed.
    if (count > 50) expected += "  ... si inca " + std::to_string(count - 50) + "\n";
    EXPECT_EQ(text.substr(from, to - from), expected) << count;
  }
}

TEST(ReportTest, ListsTheSagaNumbersThatComeBackAfterAnotherInvoice) {
  const Table saga = Saga({
      {"A1", "ALFA SRL"},
      {"A1", "ALFA SRL"},  // a second line of the first invoice
      {"B2", "BETA SRL", nullptr},
      {"A1  ", "GAMA SRL"},
      {"B2", "DELTA SRL"},
      {"A1", "ZETA SRL"},
  });
  const Xls xls({{"A1", "Alfa"}, {"B2", "Beta"}});
  ReconciliationReport r = reconcile_exports(saga, xls.facturi_xls, xls.facturitemp);
  add_result(r, Result({}));
  // The five invoices are the runs of equal numbers: A1 (two rows), B2, A1, B2, A1. Trailing
  // blanks do not make "A1  " another number.
  EXPECT_EQ(r.invoices, 5u);
  const std::string text = report_text(r);
  const size_t from = text.find("Randuri xlsx fara factura in exportul SAGA: 0\n");
  ASSERT_NE(from, std::string::npos) << text;
  // A repeated number is listed once, with the client of its first return: A1 shows GAMA SRL, not
  // the later ZETA SRL. The first test, where no number comes back, expects no such heading.
  EXPECT_EQ(text.substr(from, text.find("Sume pe cota") - from),
            "Randuri xlsx fara factura in exportul SAGA: 0\n"
            "Numere de factura repetate in exportul SAGA: 2\n"
            "  A1 - GAMA SRL\n"
            "  B2 - DELTA SRL\n");
}

TEST(ReportTest, AResultThatLosesACentIsAFaultShownWithBothFigures) {
  // The lines add up to 10.00 + 0.01 = 10.01 and 2.10 + 0 = 2.10. The second invoice is worth one
  // cent, so losing its row is a difference of just that cent.
  const Table saga =
      Saga({{"A1", "ALFA", "21", "10.00", "2.10"}, {"A2", "ALFA", "21", "0.01", "0"}});
  const Xls xls({{"A1", ""}, {"A2", ""}});
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> result;
    bool agree;
    std::string check;
  } cases[] = {
      {"equal",
       {{"10", "2.1"}, {"0.01", "0"}},
       true,
       "Verificare: totalurile din Facturi sunt egale cu cele ale liniilor SAGA (10.01 / 2.10)\n"},
      {"a row lost",
       {{"10", "2.1"}},
       false,
       "Verificare: EROARE, totalurile din Facturi (10.00 / 2.10) difera de cele ale liniilor "
       "SAGA (10.01 / 2.10)\n"},
      {"VAT off by a cent",
       {{"10", "2.11"}, {"0.01", "0"}},
       false,
       "Verificare: EROARE, totalurile din Facturi (10.01 / 2.11) difera de cele ale liniilor "
       "SAGA (10.01 / 2.10)\n"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, since add_result writes into the report it is given.
    ReconciliationReport r = reconcile_exports(saga, xls.facturi_xls, xls.facturitemp);
    add_result(r, Result(c.result));
    EXPECT_EQ(totals_agree(r), c.agree) << c.name;
    const std::string text = report_text(r);
    // Taken from the last "Verificare" to the end of the text, so this also checks that nothing
    // follows the line.
    EXPECT_EQ(text.substr(text.rfind("Verificare")), c.check) << c.name;
  }

  // A report without a result must not pass as one whose totals are zero: it disagrees and has a
  // message of its own.
  ReconciliationReport unwritten = reconcile_exports(saga, xls.facturi_xls, xls.facturitemp);
  EXPECT_FALSE(totals_agree(unwritten));
  const std::string text = report_text(unwritten);
  EXPECT_EQ(text.substr(text.rfind("Verificare")), "Verificare: EROARE, Facturi nu a fost scris\n");
}

}  // namespace
}  // namespace tallevo
