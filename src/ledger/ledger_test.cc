/*
 * Runs the mapping steps over small tables built in memory and compares what they give with
 * literal rows, column declarations and error statuses. The fixture's loaders fill the input
 * tables, Run() takes them through the steps in order and keeps each step's table, and Facturi()
 * renders chosen columns of the last one as text. A case therefore loads first, runs next and
 * reads last, and a case in a loop clears the fixture before it loads. Errors are compared as
 * whole statuses, so the code, the names and the limits all have to agree. The last cases repeat a
 * run of thousands of invoices with several thread counts and require equal tables and the same
 * first error.
 */
#include "ledger/ledger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/text.h"

namespace tallevo {
namespace {

// One invoice line. Amounts and rates are kept as text so that a case can write exact decimals
// such as 0.005; LoadSaga() turns them into cells. The defaults are a line that no revenue rule
// claims, so it falls to account 707.
struct Line {
  std::string descriere = "Marfa";
  const char* proctva = "19";
  const char* valoare = "100";
  const char* tva = "19";
};

// One invoice with its lines. The defaults make a complete, valid invoice with one line, so a case
// names only the fields it is about. Designated initializers must follow the order of declaration,
// and a field put elsewhere would break the cases that name several.
struct Header {
  std::string numar = "SB1";
  std::string data = "15.01.2024";
  std::string scadenta = "30.01.2024";
  std::string tvaincasare = "NU";
  std::string nume = "Client srl";
  std::string cif = "RO123";
  std::string regcom = "J40/1/2020";
  std::string taxareinversa = "NU";
  std::vector<Line> lines = {Line{}};
};

// One row of the XLSX export. The cells are Values, not strings, so that a case can also give
// numbers and dates, as an export with typed columns does.
struct XlsRow {
  Value factura;
  Value adresa;
};

// The header fields in the order of cAntet's columns. LoadSaga() walks this list and its array of
// Header members by the same index, so both must keep the same order and length.
const std::vector<std::string> kHeaderFields = {
    "clientnume",  "clientcif",       "clientnrregcom",     "facturanumar",
    "facturadata", "facturascadenta", "facturatvaincasare", "facturataxareinversa"};

// An exact decimal cell. The text must read as a decimal, since the parse result is dereferenced
// unchecked.
Value dec(const char* s) { return *Decimal::parse(s); }

// The SAGA reader's and the importer's tables, built directly, and the run
// of the four mapping steps over them, each step's table kept.
class LedgerTest : public ::testing::Test {
 protected:
  // cAntet and cDetalii as the reader gives them, without the fields named
  // in `drop`; `valoare` of the type given (N or B).
  void LoadSaga(const std::vector<Header>& headers, const std::vector<std::string>& drop = {},
                ColumnType valoare = ColumnType::kNumeric) {
    // nantet links the two tables: each line carries the number of its header.
    std::vector<Column> hc = {{"nantet", ColumnType::kInteger, 4}};
    for (const std::string& f : kHeaderFields)
      if (!dropped(drop, f)) hc.push_back({f, ColumnType::kMemo});
    std::vector<Column> lc = {{"nantet", ColumnType::kInteger, 4},
                              {"descriere", ColumnType::kChar, 100},
                              {"proctva", ColumnType::kNumeric, 5, 2},
                              {"valoare", valoare, 20, 4},
                              {"tva", ColumnType::kNumeric, 20, 4}};
    // The one drop list serves both tables: a name that is a header field matches nothing here,
    // and a line field matches nothing among the header columns.
    std::erase_if(lc, [&](const Column& c) { return dropped(drop, c.name); });
    Table& antet = antet_.emplace("cAntet", hc);
    Table& detalii = detalii_.emplace("cDetalii", lc);
    // Headers are numbered from 1 in the order given, which is also the row order of cAntet.
    int32_t n = 0;
    for (const Header& h : headers) {
      ++n;
      std::vector<Value> row = {n};
      // Pointers to the members in the order of kHeaderFields; a swap here would put a value under
      // another field's name without any error, since all these columns are memos.
      const std::string* fields[] = {&h.nume, &h.cif,      &h.regcom,      &h.numar,
                                     &h.data, &h.scadenta, &h.tvaincasare, &h.taxareinversa};
      // Leaves out the values of the same fields whose columns were left out above, so that the
      // row still has one value per column.
      for (size_t f = 0; f < kHeaderFields.size(); ++f)
        if (!dropped(drop, kHeaderFields[f])) row.push_back(*fields[f]);
      antet.append(row);
      if (lc.size() < 5) continue;  // a dropped line field: the lines would not fit
      for (const Line& l : h.lines) {
        // A double cell takes the nearest binary value of the written amount, which is what the
        // case on doubles needs; otherwise the decimal is stored as written.
        Value v = valoare == ColumnType::kDouble ? Value{std::stod(l.valoare)} : dec(l.valoare);
        detalii.append({n, l.descriere, dec(l.proctva), v, dec(l.tva)});
      }
    }
  }

  // facturitemp with columns FACTURA and ADRESA of the given types.
  void LoadXls(const std::vector<XlsRow>& rows, ColumnType factura = ColumnType::kMemo,
               ColumnType adresa = ColumnType::kMemo, const char* factura_name = "FACTURA",
               const char* adresa_name = "ADRESA") {
    // The columns keep their place whatever they are named, so a case can take away FACTURA or
    // ADRESA just by naming it differently.
    Table& t = facturitemp_.emplace(
        "facturitemp",
        std::vector<Column>{{factura_name, factura, 20, 2}, {adresa_name, adresa, 250}});
    for (const XlsRow& r : rows) t.append({r.factura, r.adresa});
  }

  // The four steps in order, each step's table kept; the first error ends
  // them. Without facturitemp, cFacturi is built without cFacturiXls.
  Status Run(const LedgerOptions& options = {}) {
    // Clearing the results first lets a caller tell how far a failed run came: a step that was not
    // reached leaves its table empty, even after an earlier successful run.
    saga_.reset();
    xls_.reset();
    facturi_.reset();
    result_.reset();
    Result<Table> saga = build_facturi_saga(*antet_, *detalii_, options);
    if (!saga.ok()) return saga.status();
    saga_ = std::move(saga).value();
    // Whether LoadXls() was called decides between a join and none. An XLSX table without rows
    // still goes through step 2 and is passed on.
    if (facturitemp_) {
      Result<Table> xls = build_facturi_xls(*facturitemp_, options);
      if (!xls.ok()) return xls.status();
      xls_ = std::move(xls).value();
    }
    Result<Table> facturi = build_facturi(*saga_, xls_ ? &*xls_ : nullptr, options);
    if (!facturi.ok()) return facturi.status();
    facturi_ = std::move(facturi).value();
    result_ = build_facturi_result(*facturi_, options);
    return Status();
  }

  // Clears the tables of an earlier case.
  void Reset() {
    // The inputs go too: a facturitemp left from an earlier case would make Run() join its
    // addresses.
    antet_.reset();
    detalii_.reset();
    facturitemp_.reset();
    saga_.reset();
    xls_.reset();
    facturi_.reset();
    result_.reset();
  }

  // The rows of Facturi, each the display texts of `columns` (blank-separated
  // names, texts without their trailing blanks) joined by "|".
  std::vector<std::string> Facturi(const std::string& columns) {
    // A run that stopped early gives a marker row, so a comparison fails with a readable text
    // instead of reading an empty optional.
    const Table* t = result_ ? &*result_ : nullptr;
    if (!t) return {"<no Facturi>"};
    std::vector<size_t> cols;
    // Splits at single blanks. For "nract adresa" the first name ends at 5 and the next starts at
    // 6; there find() gives npos, which min() cuts to the length 12, and b = 13 ends the loop.
    for (size_t b = 0, e; b < columns.size(); b = e + 1) {
      e = std::min(columns.find(' ', b), columns.size());
      // An unknown name gets an index beyond the table's 22 columns, which the loop below turns
      // into a marker row.
      cols.push_back(t->column_index(columns.substr(b, e - b)).value_or(999));
    }
    std::vector<std::string> out;
    for (size_t r = 0; r < t->row_count(); ++r) {
      std::string s;
      for (size_t i = 0; i < cols.size(); ++i) {
        if (i) s += "|";
        if (cols[i] >= t->column_count()) return {"<no column>"};
        // C texts come padded to their width, so the trailing blanks are taken off; leading ones
        // stay, since cases such as " DA" depend on them. Null is not a string and shows as
        // .NULL., which keeps it apart from an empty text.
        const Value v = t->at(r, cols[i]);
        const auto* text = std::get_if<std::string>(&v);
        s += text ? std::string(trim_right(*text)) : display_text(v);
      }
      out.push_back(s);
    }
    return out;
  }

  static bool dropped(const std::vector<std::string>& drop, const std::string& name) {
    return std::find(drop.begin(), drop.end(), name) != drop.end();
  }

  std::optional<Table> antet_, detalii_, facturitemp_;
  std::optional<Table> saga_, xls_, facturi_, result_;
};

std::string repeat(char c, size_t n) { return std::string(n, c); }

// Each case is a full run. In the number splits, the last run of digits, at most 14, becomes
// nract, and its first occurrence is taken out of the text: "SB12-12" loses the first 12 and
// leaves "SB-12", while "123456789012345678" leaves "1234" and 56789012345678. In the rounding
// case two lines of 0.005 give 0.01 each and so 0.02; rounding their sum of 0.010 would give 0.01.
TEST_F(LedgerTest, MapsTheExportsIntoFacturi) {
  struct Case {
    const char* name;
    std::vector<Header> headers;
    std::vector<XlsRow> xls;
    // The columns to compare, by name. Naming few keeps a case independent of rules it is not
    // about.
    std::string columns;
    // The rows in Facturi's order, by date and then by number, not in the order of the headers:
    // "FACT" has number 0 and so comes first among the splits. Where both are equal, the rows here
    // stand in the order in which the headers or lines came.
    std::vector<std::string> rows;
  } cases[] = {
      {"one invoice, every column",
       {{.numar = "SB012",
         .nume = "sc ăla & co srl",
         .cif = "ro-123-456",
         .regcom = "j40/1/2020",
         .taxareinversa = "nu",
         .lines = {{.descriere = "Marfa", .valoare = "1234.56"}}}},
       {{std::string("SB012"), std::string("str. Ștefan 1")}},
       "denumire cod_fiscal reg_com adresa serie_act nract dataact datascad proctva cont7xx "
       "acont7xx acont4111 cont442x acont442x incasat casa cont5xx acont5xx tvaincasare "
       "taxareinversa valftva valtva",
       {"SC ĂLA & CO SRL|RO123456|j40/1/2020|STR. ȘTEFAN 1|SB|12|15/01/2024|30/01/2024|19|707|||"
        "4427||NU||||NU|NU|1234.56|19"}},
      {"header without lines",
       {{.lines = {}}},
       {},
       "proctva valftva valtva cont7xx adresa",
       {".NULL.|.NULL.|.NULL.|707|.NULL."}},
      {"trailing blanks match",
       {{.numar = "SB1  "}},
       {{std::string("SB1"), std::string("a")}},
       "adresa",
       {"A"}},
      {"case counts",
       {{.numar = "sb1"}},
       {{std::string("SB1"), std::string("a")}},
       "adresa",
       {".NULL."}},
      {"leading blank counts",
       {{.numar = " SB1"}},
       {{std::string("SB1"), std::string("a")}},
       "adresa",
       {".NULL."}},
      {"xlsx side trimmed",
       {{}},
       {{std::string("  SB1  "), std::string("  str. ăla  ")}},
       "adresa",
       {"STR. ĂLA"}},
      {"empty address is blank, not null",
       {{}},
       {{std::string("SB1"), std::string("")}},
       "adresa",
       {""}},
      {"first xlsx row of a number",
       {{.lines = {{.valoare = "10"}, {.valoare = "5"}}}},
       {{std::string("SB1"), std::string("first")}, {std::string("SB1"), std::string("second")}},
       "adresa valftva",
       {"FIRST|15"}},
      {"number splits",
       {{.numar = "SB012"},
        {.numar = "FCT 012"},
        {.numar = "12AB012"},
        {.numar = "SB12-12"},
        {.numar = "FACT"},
        {.numar = "123456789012345678"},
        {.numar = "  X 7  "}},
       {},
       "serie_act nract",
       {"FACT|0", "X|7", "SB|12", "FCT|12", "12AB|12", "SB-12|12", "1234|56789012345678"}},
      {"VAT on collection",
       {{.numar = "A1", .tvaincasare = "DA"},
        {.numar = "A2", .tvaincasare = "da"},
        {.numar = "A3", .tvaincasare = " DA"},
        {.numar = "A4", .tvaincasare = "DA  "},
        {.numar = "A5", .tvaincasare = "DAX"}},
       {},
       "nract cont442x acont442x tvaincasare",
       {"1|4428|2|DA", "2|4428|2|DA", "3|4427|| DA", "4|4428|2|DA", "5|4427||DAX"}},
      {"revenue rules in order",
       {{.lines = {{.descriere = "Taxa transport", .valoare = "1"},
                   {.descriere = "Discount transport", .valoare = "2"},
                   {.descriere = "Gift card curier", .valoare = "3"},
                   {.descriere = "Gravura", .valoare = "4"},
                   {.descriere = "gravura si courier", .valoare = "5"},
                   {.descriere = "giftcard", .valoare = "6"},
                   {.descriere = "TRANSPORTATOR", .valoare = "7"}}}},
       {},
       "cont7xx valftva",
       {"708|13", "667|2", "419|3", "704|4", "707|6"}},
      {"grouping by rate and account",
       {{.lines = {{.proctva = "19", .valoare = "10"},
                   {.proctva = "9", .valoare = "1"},
                   {.proctva = "19.00", .valoare = "5.5"},
                   {.descriere = "Gravura", .proctva = "19", .valoare = "2"}}}},
       {},
       "proctva cont7xx valftva",
       {"19|707|15.5", "9|707|1", "19|704|2"}},
      {"rounding per line",
       {{.lines = {{.valoare = "0.005", .tva = "0.0049"},
                   {.valoare = "0.005", .tva = "0.0049"},
                   {.proctva = "5", .valoare = "-0.005", .tva = "0.0150"}}}},
       {},
       "proctva valftva valtva",
       {"19|0.02|0", "5|-0.01|0.02"}},
      {"due date defaults",
       {{.numar = "A1", .data = "01.03.2024", .scadenta = ""},
        {.numar = "A2", .data = "02.03.2024", .scadenta = "31.02.2024"},
        {.numar = "A3", .data = "03.03.2024", .scadenta = "20/04/2024"}},
       {},
       "dataact datascad",
       {"01/03/2024|01/03/2024", "02/03/2024|02/03/2024", "03/03/2024|20/04/2024"}},
      {"order by date then number",
       {{.numar = "A5", .data = "01.02.2024"},
        {.numar = "A9", .data = "n/a"},
        {.numar = "A12", .data = "01.01.2024"},
        {.numar = "B3", .data = "01.01.2024"},
        {.numar = "C3", .data = "01.01.2024"}},
       {},
       "dataact nract serie_act",
       {"|9|A", "01/01/2024|3|B", "01/01/2024|3|C", "01/01/2024|12|A", "01/02/2024|5|A"}},
      {"tax code keeps its blanks", {{.cif = " ro-1"}}, {}, "cod_fiscal", {" RO1"}},
  };
  for (const Case& c : cases) {
    Reset();
    LoadSaga(c.headers);
    LoadXls(c.xls);
    // Ends the whole test at the first case that does not run, since there would be no Facturi to
    // compare; a mere difference in rows lets the other cases go on.
    ASSERT_TRUE(Run().ok()) << c.name;
    EXPECT_EQ(Facturi(c.columns), c.rows) << c.name;
  }
}

// The order matters because the workbook takes its columns from this table: the 20 grouping
// columns first, then the two sums, though cFacturi holds the sums in the middle.
TEST_F(LedgerTest, FacturiHasTheColumnsOfTheWorkbookInOrder) {
  LoadSaga({{}});
  LoadXls({});
  ASSERT_TRUE(Run().ok());
  std::string names;
  for (const Column& c : result_->columns()) names += c.name + " ";
  EXPECT_EQ(names,
            "denumire cod_fiscal reg_com adresa serie_act nract dataact datascad proctva cont7xx "
            "acont7xx acont4111 cont442x acont442x incasat casa cont5xx acont5xx tvaincasare "
            "taxareinversa valftva valtva ");
  // cod_fiscal is C(20), so the 5 characters of "RO123" come back padded to 20.
  const Value cod = result_->at(0, 1);
  EXPECT_EQ(std::get<std::string>(cod).size(), 20u);
}

// Each column as "name T", with "(width)" for C and "(width,decimals)" for N.
std::string Declarations(const Table& table) {
  std::string out;
  for (const Column& c : table.columns()) {
    if (!out.empty()) out += ", ";
    // The value of a column type is its letter, so the cast writes M, C, N or D.
    out += c.name + " " + static_cast<char>(c.type);
    if (c.type == ColumnType::kChar) out += "(" + std::to_string(c.width) + ")";
    if (c.type == ColumnType::kNumeric)
      out += "(" + std::to_string(c.width) + "," + std::to_string(c.decimals) + ")";
  }
  return out;
}

// Pins names, types and widths of all four tables. nrfact is a memo in the first and third but
// C(50) in cFacturiXls, which is why longer numbers have to be refused instead of cut.
TEST_F(LedgerTest, EveryTableDeclaresItsColumns) {
  LoadSaga({{}});
  LoadXls({});
  ASSERT_TRUE(Run().ok());
  struct Case {
    const char* table;
    const char* columns;
  } cases[] = {
      {kSagaTable,
       "denumire M, cod_fiscal C(20), reg_com M, nrfact M, dataact D, datascad D, "
       "articol C(100), proctva N(5,2), valftva N(20,2), valtva N(20,2), tvaincasare M, "
       "taxareinversa M"},
      {kXlsTable, "nrfact C(50), adresa C(250)"},
      {kFacturiTable,
       "articol C(100), denumire M, cod_fiscal C(20), reg_com M, nrfact M, adresa C(250), "
       "serie_act C(20), nract N(14,0), dataact D, datascad D, proctva N(5,2), "
       "valftva N(20,2), valtva N(20,2), cont7xx C(3), acont7xx M, acont4111 M, "
       "cont442x C(4), acont442x C(1), incasat C(2), casa M, cont5xx M, acont5xx M, "
       "tvaincasare M, taxareinversa M"},
      {kResultTable,
       "denumire M, cod_fiscal C(20), reg_com M, adresa C(250), serie_act C(20), "
       "nract N(14,0), dataact D, datascad D, proctva N(5,2), cont7xx C(3), acont7xx M, "
       "acont4111 M, cont442x C(4), acont442x C(1), incasat C(2), casa M, cont5xx M, "
       "acont5xx M, tvaincasare M, taxareinversa M, valftva N(20,2), valtva N(20,2)"},
  };
  // In the order of the cases above, as the two are compared by index.
  const Table* built[] = {&*saga_, &*xls_, &*facturi_, &*result_};
  ASSERT_EQ(std::size(built), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(built[i]->name(), cases[i].table);
    EXPECT_EQ(Declarations(*built[i]), cases[i].columns) << cases[i].table;
  }
}

// When several are missing, the mapping's order decides, not the order of the drop list: of
// facturataxareinversa, facturadata and clientnrregcom the last is named, and facturascadenta, a
// header field, goes before tva. A column called "factura" is accepted for FACTURA, so there the
// missing ADRESA is reported.
TEST_F(LedgerTest, MissingFieldOrColumnStopsWithItsName) {
  struct Case {
    std::vector<std::string> drop;  // fields left out of cAntet / cDetalii
    const char* factura;            // name of the FACTURA column
    const char* adresa;             // name of the ADRESA column
    StatusCode code;
    std::string field;
  } cases[] = {
      {{"clientcif"}, "FACTURA", "ADRESA", StatusCode::kSagaFieldMissing, "clientcif"},
      {{"facturataxareinversa", "facturadata", "clientnrregcom"},
       "FACTURA",
       "ADRESA",
       StatusCode::kSagaFieldMissing,
       "clientnrregcom"},
      {{"tva"}, "FACTURA", "ADRESA", StatusCode::kSagaFieldMissing, "tva"},
      {{"tva", "facturascadenta"},
       "FACTURA",
       "ADRESA",
       StatusCode::kSagaFieldMissing,
       "facturascadenta"},
      {{}, "NRFACT", "ADRESA", StatusCode::kXlsxColumnMissing, "FACTURA"},
      {{}, "NR", "ADR", StatusCode::kXlsxColumnMissing, "FACTURA"},
      {{}, "factura", "ADRESA_CLIENT", StatusCode::kXlsxColumnMissing, "ADRESA"},
  };
  for (const Case& c : cases) {
    Reset();
    LoadSaga({{}}, c.drop);
    // No rows are needed: the columns alone decide, even for an empty export.
    LoadXls({}, ColumnType::kMemo, ColumnType::kMemo, c.factura, c.adresa);
    const Status run = Run();
    EXPECT_EQ(run, Status(c.code, {.field = c.field})) << c.field;
    bool xml = c.code == StatusCode::kSagaFieldMissing;
    // A missing SAGA field stops step 1, so there is no cFacturiSaga; a missing XLSX column stops
    // step 2, when cFacturiSaga is already built. In neither case is there a cFacturiXls.
    EXPECT_EQ(saga_.has_value(), !xml) << c.field;
    EXPECT_FALSE(xls_.has_value()) << c.field;
  }
}

// The errors of invoice numbers: named more than once (the first, how many
// invoices carry it, the others listed and how many more), too long for
// nrfact, a series too long for serie_act.
Status repeated(std::vector<std::string> numbers, uint64_t count, uint64_t more) {
  // `more` counts the repeated numbers beyond those listed, not their invoices; `count` belongs to
  // the first number alone.
  return Status(StatusCode::kInvoiceNumberRepeated,
                {.values = std::move(numbers), .count = count, .other_count = more, .limit = 50});
}
// `number` is the trimmed text, also when the cell had blanks around it.
Status too_long(const char* file, const std::string& number) {
  return Status(StatusCode::kNrfactTooLong, {.file = file, .value = number, .limit = 50});
}
// The value is the whole invoice number, not the series that did not fit.
Status series_too_long(const std::string& number) {
  return Status(StatusCode::kSeriesTooLong, {.value = number, .limit = 20, .other_limit = 14});
}

// The order of the checks shows here: repeats stop step 1, so a repeated number of 51 characters
// is reported as repeated, not as too long. F1 is listed before F2, though F2 is on the first
// header, as the second F1 comes before the second F2. "F" with 35 nines gives up 14 digits and
// keeps a series of 22, over the limit of 20.
TEST_F(LedgerTest, ANumberOnTwoInvoicesOrTooLongToKeepWholeStopsWithIt) {
  // k50 is 36 + 14 characters: it just fits the width of 50, and then fails with its series of 36.
  // k51 is one character over the width.
  const std::string k50 = repeat('A', 36) + repeat('1', 14), k51 = repeat('A', 50) + "1";
  std::vector<Header> twelve_twice;
  // Twelve different numbers, each on two headers: k51 is named first, N1 to N10 fill the ten
  // further places, and N11 is left as the one more.
  for (int round = 0; round < 2; ++round) {
    twelve_twice.push_back({.numar = k51});
    for (int i = 1; i <= 11; ++i) twelve_twice.push_back({.numar = "N" + std::to_string(i)});
  }
  struct Case {
    std::string name;
    std::vector<Header> headers;
    std::vector<XlsRow> xls;
    Status error;  // ok: the run completes
  } cases[] = {
      {"one number twice, once with trailing blanks",
       {{.numar = "F1"}, {.numar = "F2"}, {.numar = "F1  "}},
       {},
       repeated({"F1"}, 2, 0)},
      {"the first repeated number, then the others",
       {{.numar = "F2"},
        {.numar = "F1"},
        {.numar = "F1"},
        {.numar = "F2"},
        {.numar = "F1"},
        {.numar = ""},
        {.numar = ""}},
       {},
       repeated({"F1", "F2", ""}, 3, 0)},
      {"two invoices without number", {{.numar = ""}, {.numar = ""}}, {}, repeated({""}, 2, 0)},
      {"twelve repeated numbers, a long one among them", twelve_twice, {},
       repeated({k51, "N1", "N2", "N3", "N4", "N5", "N6", "N7", "N8", "N9", "N10"}, 2, 1)},
      {"numbers of another letter case are others", {{.numar = "f1"}, {.numar = "F1"}}, {}, {}},
      {"an xlsx number over 50 characters", {{.numar = "F1"}}, {{" " + k51 + " ", Value{"a"}}},
       too_long("xlsx", k51)},
      {"an xml number over 50 characters", {{.numar = k51}}, {}, too_long("xml", k51)},
      {"a series over 20 characters", {{.numar = repeat('S', 21) + "1"}}, {},
       series_too_long(repeat('S', 21) + "1")},
      {"a number without digits over 20 characters", {{.numar = repeat('S', 21)}}, {},
       series_too_long(repeat('S', 21))},
      {"digits beyond 14 that overflow the series", {{.numar = "F" + repeat('9', 35)}}, {},
       series_too_long("F" + repeat('9', 35))},
      {"50 characters, a series of 36: too long", {{.numar = k50}}, {}, series_too_long(k50)},
      {"a series of 20 and 14 digits fit", {{.numar = repeat('S', 20) + repeat('1', 14)}},
       {{repeat('S', 20) + repeat('1', 14), Value{"a"}}}, {}},
  };
  for (const Case& c : cases) {
    Reset();
    LoadSaga(c.headers);
    LoadXls(c.xls);
    const Status run = Run();
    EXPECT_EQ(run, c.error) << c.name;
    // The case expected to succeed has the default status, which is ok; for the others no result
    // may be left.
    if (!c.error.ok()) {
      EXPECT_FALSE(result_.has_value()) << c.name;
    }
  }
}

// Only the two columns that the mapping reads count, so a doubled CLIENT or blank header passes,
// and so does a list without any of them, since a missing column is for step 2 to report. FACTURA
// is named before ADRESA even when both are doubled and ADRESA stands first.
TEST(XlsxHeadersTest, AColumnTheMappingReadsMayBeNamedOnce) {
  const struct Case {
    std::vector<std::string> headers;
    std::string twice;  // empty: accepted
  } cases[] = {
      {{"FACTURA", "CLIENT", "ADRESA"}, ""},
      {{"FACTURA", "FACTURA1", "ADRESA", ""}, ""},
      {{}, ""},
      {{"Factura", "ADRESA", "FACTURA"}, "FACTURA"},
      {{"ADRESA", "FACTURA", "adresa", "Adresa"}, "ADRESA"},
      {{"ADRESA", "ADRESA", "FACTURA", "FACTURA"}, "FACTURA"},
      {{"CLIENT", "CLIENT", "", ""}, ""},
  };
  for (const Case& c : cases) {
    const Status checked = check_xlsx_headers(c.headers);
    EXPECT_EQ(checked, c.twice.empty() ? Status()
                                       : Status(StatusCode::kXlsxColumnTwice, {.field = c.twice}))
        << c.headers.size();
  }
}

// Step 1 takes the number, as no other invoice carries it; step 3 fails on it. It is also far
// longer than 50 characters, yet the error of the split is the one reported.
TEST_F(LedgerTest, NumberThatCannotBeSplitStopsWithIt) {
  // The trailing digits of the number are searched from every digit on.
  const std::string absurd = repeat('7', 100000) + "A";
  LoadSaga({{.numar = "SB1"}, {.numar = absurd}});
  LoadXls({});
  const Status run = Run();
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run, Status(StatusCode::kInvoiceNumberUnsplittable, {.value = absurd}));
  EXPECT_TRUE(saga_.has_value());
  EXPECT_FALSE(facturi_.has_value());
}

// The number 12.0 is read as "12" and 13.50 as "13.5", which match the SAGA numbers. The empty
// date gives a blank address, while invoice 14, which has no XLSX row, gets null. 1e20 is written
// out as 21 digits, which fit the 50 characters, so it stops nothing.
TEST_F(LedgerTest, NumberAndDateColumnsOfTheXlsxExportJoinAsText) {
  LoadSaga({{.numar = "12"}, {.numar = "13.5"}, {.numar = "14"}});
  LoadXls({{12.0, *Date::from_ymd(2024, 3, 5)}, {dec("13.50"), Date()}, {1e20, Date()}},
          ColumnType::kDouble, ColumnType::kDate);
  ASSERT_TRUE(Run().ok());
  EXPECT_EQ(Facturi("nract adresa"),
            (std::vector<std::string>{"5|", "12|05/03/2024", "14|.NULL."}));
}

TEST_F(LedgerTest, WithoutXlsxTableNoAddressIsJoined) {
  LoadSaga({{.numar = "A1"}, {.numar = "A2"}});
  ASSERT_TRUE(Run().ok());
  EXPECT_FALSE(xls_.has_value());
  EXPECT_EQ(Facturi("nract adresa"), (std::vector<std::string>{"1|.NULL.", "2|.NULL."}));
}

// No rows are no error: the steps still give tables with all their columns, 20 for grouping and 2
// sums.
TEST_F(LedgerTest, EmptyExportsGiveAnEmptyFacturi) {
  LoadSaga({});
  LoadXls({});
  ASSERT_TRUE(Run().ok());
  EXPECT_EQ(saga_->row_count(), 0u);
  EXPECT_EQ(result_->row_count(), 0u);
  EXPECT_EQ(result_->column_count(), 22u);
}

// The texts are claimed by two rules or more, in both word orders, so it is the rank of the rules
// that decides and not the place of the word. From weakest to strongest: 704, 708, 667, 419.
TEST_F(LedgerTest, OfTwoRevenueRulesThatClaimALineTheLaterOneWins) {
  const struct Row {
    const char* descriere;
    const char* account;
  } rows[] = {
      {"Gravura curier", "708"},    {"Gravura discount", "667"},
      {"Gravura gift card", "419"}, {"Transport discount", "667"},
      {"Courier gift card", "419"}, {"Discount gift card", "419"},
      {"Gift card gravura", "419"}, {"Discount gravura", "667"},
      {"Transport gravura", "708"}, {"Gift card discount curier gravura", "419"},
  };
  std::vector<Header> headers;
  // The numbers A1, A2 and so on, all with the same date, make Facturi's order that of `rows`, so
  // the two can be compared by index.
  for (const Row& row : rows)
    headers.push_back({.numar = "A" + std::to_string(headers.size() + 1),
                       .lines = {{.descriere = row.descriere}}});
  LoadSaga(headers);
  ASSERT_TRUE(Run().ok());
  const std::vector<std::string> got = Facturi("cont7xx");
  ASSERT_EQ(got.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i)
    EXPECT_EQ(got[i], rows[i].account) << rows[i].descriere;
}

TEST_F(LedgerTest, AmountsReadAsDoublesSumExactlyWithDecimalOnes) {
  // valoare comes as doubles, tva as decimals: each double is read as its
  // shortest decimal and rounded on its own (1.005 is 1.00499999... as a
  // double), so the sums are those of the decimals written.
  LoadSaga({{.lines = {{.valoare = "0.1", .tva = "0.015"},
                       {.valoare = "0.2", .tva = "0.015"},
                       {.valoare = "1.005", .tva = "0.015"}}}},
           {}, ColumnType::kDouble);
  LoadXls({});
  ASSERT_TRUE(Run().ok());
  // 0.10 + 0.20 + 1.01 = 1.31; 1.005 rounded from its binary value would give 1.00 and a sum of
  // 1.30. The VAT is three times 0.015, each rounded to 0.02; rounding the sum 0.045 would give
  // 0.05.
  EXPECT_EQ(Facturi("valftva valtva"), std::vector<std::string>{"1.31|0.06"});
}

// Every cell of `table` as its display text, a row a line, after the
// declarations.
std::vector<std::string> Cells(const Table& table) {
  // Name and declarations go in as the first entry, so a comparison covers them too and a table
  // without rows is still told from another.
  std::vector<std::string> out = {table.name() + ": " + Declarations(table)};
  for (size_t r = 0; r < table.row_count(); ++r) {
    std::string line;
    for (size_t c = 0; c < table.column_count(); ++c) line += display_text(table.at(r, c)) + "|";
    out.push_back(line);
  }
  return out;
}

// Some thousands of invoices of no line, one or many: numbers on the XLSX
// export once, twice or never; lines without a header field, rates and descriptions that the
// rules and the grouping tell apart.
std::vector<Header> ManyInvoices() {
  const char* descriptions[] = {"Marfa", "Taxa transport", "Gravura", "Discount", "gift card"};
  const char* rates[] = {"19", "9", "5", "0"};
  std::vector<Header> headers;
  for (int i = 0; i < 3000; ++i) {
    // The index ends every number, so all are different and step 1 finds no repeats. Days stop at
    // 28, so each date exists in every month used; only 252 dates arise for 3000 invoices, so the
    // order within a date rests on the number. The empty line list replaces the default line.
    Header h{.numar = (i % 7 == 0 ? "SB" : "FCT 0") + std::to_string(i),
             .data = std::to_string(1 + i % 28) + ".0" + std::to_string(1 + i % 9) + ".2024",
             .scadenta = i % 5 == 0 ? "" : "28.02.2025",
             .tvaincasare = i % 3 == 0 ? "da" : "NU",
             .nume = "Client " + std::to_string(i % 40),
             .lines = {}};
    // 0 to 3 lines by i % 4, so a quarter of the invoices have none and go through as a header
    // with null line columns.
    for (int l = 0; l < i % 4; ++l)
      h.lines.push_back({.descriere = descriptions[(i + l) % 5],
                         .proctva = rates[(i / 3 + l) % 4],
                         .valoare = l % 2 ? "10.005" : "3.3333"});
    headers.push_back(std::move(h));
  }
  return headers;
}

std::vector<XlsRow> AddressesOf(const std::vector<Header>& headers) {
  std::vector<XlsRow> rows;
  // Every third invoice has an address, and those with an odd index have two. Step 3 must take the
  // first, so "nr. 1" in a result would show that another row was chosen.
  for (size_t i = 0; i < headers.size(); i += 3)
    for (size_t k = 0; k < 1 + i % 2; ++k)
      rows.push_back({headers[i].numar, "str. " + std::to_string(i) + " nr. " + std::to_string(k)});
  return rows;
}

// The run on one thread is the reference, and all four tables are compared, so a difference shows
// at the step where it arises. ManyInvoices() depends on nothing but its loop index, so the two
// calls give the same list.
TEST_F(LedgerTest, EveryNumberOfThreadsBuildsTheSameTables) {
  LoadSaga(ManyInvoices());
  LoadXls(AddressesOf(ManyInvoices()));
  Executor executor(1);
  ASSERT_TRUE(Run({.executor = &executor}).ok());
  const std::vector<std::vector<std::string>> one = {Cells(*saga_), Cells(*xls_), Cells(*facturi_),
                                                     Cells(*result_)};
  // Makes sure that the comparison below is about a large table, not a few rows that one range
  // could hold.
  ASSERT_GT(one[3].size(), 1000u);
  for (int threads : {2, 8}) {
    Executor executor(threads);
    ASSERT_TRUE(Run({.executor = &executor}).ok()) << threads;
    const std::vector<std::vector<std::string>> many = {Cells(*saga_), Cells(*xls_),
                                                        Cells(*facturi_), Cells(*result_)};
    for (size_t t = 0; t < one.size(); ++t) EXPECT_EQ(many[t], one[t]) << threads << " threads";
  }
}

TEST_F(LedgerTest, EveryNumberOfThreadsStopsAtTheFirstNumberThatCannotBeSplit) {
  std::vector<Header> headers = ManyInvoices();
  // Two numbers fail, far apart, so with several threads the later one may be met first. The error
  // must still name row 1700, as on one thread.
  headers[1700].numar = repeat('7', 100000) + "A";
  headers[2600].numar = repeat('8', 100000) + "A";
  LoadSaga(headers);
  LoadXls({});
  for (int threads : {1, 2, 8}) {
    Executor executor(threads);
    const Status run = Run({.executor = &executor});
    ASSERT_FALSE(run.ok()) << threads;
    EXPECT_EQ(run, Status(StatusCode::kInvoiceNumberUnsplittable, {.value = headers[1700].numar}))
        << threads << " threads";
    // Run() keeps cFacturi only when step 3 succeeds, so nothing of a partly built table is left.
    EXPECT_FALSE(facturi_.has_value());
  }
}

}  // namespace
}  // namespace tallevo
