/*
 * Saves Facturi tables with write_import_workbook into a scratch folder and reads the resulting
 * package back with libzip and pugixml, so that the cells are checked apart from the writer. A
 * case first calls CreateFacturi, appends records, calls Write and then compares the rows that
 * Workbook gives as strings. The fixture's Env can be told to fail at a chosen call, by name or by
 * number. The failure cases use that to check the returned Status, the folder listings and the old
 * workbook's bytes: a save completes or leaves the folder as it was.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <vector>

#include "ledger/ledger.h"
#include "ledger/ledger_internal.h"
#include "platform/testing/test_env.h"

namespace tallevo {
namespace {

using namespace ledger_internal;

// One part of the package at `path`, or nullopt.
std::optional<std::string> read_part(const std::string& path, const char* part) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!archive) return std::nullopt;
  std::optional<std::string> data;
  zip_stat_t st;
  if (zip_stat(archive, part, 0, &st) == 0) {
    if (zip_file_t* f = zip_fopen(archive, part, 0)) {
      // st.size is the uncompressed size, so one read must deliver the whole part; a short read
      // gives nullopt, like a part that is absent.
      std::string buf(st.size, '\0');
      if (zip_fread(f, buf.data(), st.size) == static_cast<zip_int64_t>(st.size)) data = buf;
      zip_fclose(f);
    }
  }
  zip_close(archive);
  return data;
}

// The workbook as the tests look at it: each row's cells as "A2 s text"
// (shared string), "F2 n 12" (number), with " @1" for cell format 1.
struct Workbook {
  pugi::xml_document sheet, strings, styles;
  // The texts by index, as the cells refer to them. load() appends here, so a Workbook is loaded
  // once.
  std::vector<std::string> shared;

  bool load(const std::string& path) {
    auto s = read_part(path, "xl/worksheets/sheet1.xml");
    auto t = read_part(path, "xl/sharedStrings.xml");
    auto y = read_part(path, "xl/styles.xml");
    if (!s || !t || !y || !sheet.load_string(s->c_str()) || !strings.load_string(t->c_str()) ||
        !styles.load_string(y->c_str()))
      return false;
    for (pugi::xml_node si : strings.child("sst").children("si")) {
      std::string text;
      // A text may be split over several t elements at any depth; they are joined into one entry,
      // which keeps the indexes in step with the si elements.
      for (pugi::xpath_node n : si.select_nodes(".//t")) text += n.node().text().get();
      shared.push_back(text);
    }
    return true;
  }

  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (pugi::xml_node row : sheet.child("worksheet").child("sheetData").children("row")) {
      std::string line;
      for (pugi::xml_node c : row.children("c")) {
        std::string v = c.child("v").text().get();
        // With t="s" the value is an index into the shared strings; a cell of another type is
        // shown as " n " with its raw value.
        bool is_shared = std::string(c.attribute("t").value()) == "s";
        if (!line.empty()) line += " ; ";
        // at() throws on an index beyond the shared strings, so a dangling reference fails the
        // test instead of reading past the vector.
        line += std::string(c.attribute("r").value()) + (is_shared ? " s " : " n ") +
                (is_shared ? shared.at(std::stoul(v)) : v);
        // An absent s attribute reads as 0, so cells in the default format get no suffix.
        if (c.attribute("s").as_int() != 0) line += " @" + std::string(c.attribute("s").value());
      }
      out.push_back(line);
    }
    return out;
  }
};

// The 22 headers in column order, A to V: the grouping columns, then the two sums. They are in
// upper case because the writer passes the column names through to_upper.
const char* kHeaderRow =
    "A1 s DENUMIRE ; B1 s COD_FISCAL ; C1 s REG_COM ; D1 s ADRESA ; E1 s SERIE_ACT ; "
    "F1 s NRACT ; G1 s DATAACT ; H1 s DATASCAD ; I1 s PROCTVA ; J1 s CONT7XX ; "
    "K1 s ACONT7XX ; L1 s ACONT4111 ; M1 s CONT442X ; N1 s ACONT442X ; O1 s INCASAT ; "
    "P1 s CASA ; Q1 s CONT5XX ; R1 s ACONT5XX ; S1 s TVAINCASARE ; T1 s TAXAREINVERSA ; "
    "U1 s VALFTVA ; V1 s VALTVA";

class ImportWorkbookTest : public ::testing::Test {
 protected:
  // An empty Facturi with the columns the mapping gives it.
  Table& CreateFacturi() {
    // The columns are picked from facturi_columns() in the order of the result's grouping keys, so
    // the types are those of the real mapping. Record() lists its values in this same order.
    std::vector<Column> all = facturi_columns(), columns;
    for (size_t k : result_group_columns()) columns.push_back(all[k]);
    columns.push_back(all[kValftva]);
    columns.push_back(all[kValtva]);
    // emplace destroys a table made earlier, and with it what an earlier returned reference
    // pointed to.
    return facturi_.emplace(kResultTable, columns);
  }

  // Writes the table that CreateFacturi made.
  Status Write(const std::string& out, const WorkbookOptions& options = {}) {
    // Needs CreateFacturi first: facturi_ is dereferenced without a check.
    return write_import_workbook(*facturi_, tp_.env, out, options);
  }

  static Value text(const char* s) { return std::string(s); }
  // The parse result is dereferenced unchecked, here and for dates below, so the cases must pass
  // valid literals.
  static Value dec(const char* s) { return *Decimal::parse(s); }
  static Value date(int y, int m, int d) { return *Date::from_ymd(y, m, d); }

  // A record of an invoice with 19% VAT; the arguments vary what the cases need.
  static std::vector<Value> Record(Value name, Value address, Value nract, Value dataact,
                                   Value datascad, Value rate, Value net, Value vat) {
    // Values go by position, so a column added to the result needs one here and in kHeaderRow.
    // ACONT442X gets a single blank where its neighbours get empty text, to see both come out as
    // the same empty cell text.
    return {name,         text("RO123"), text("J40/1/2020"),
            address,      text("SB"),    nract,
            dataact,      datascad,      rate,
            text("707"),  text(""),      text(""),
            text("4427"), text(" "),     text("NU"),
            text(""),     text(""),      text(""),
            text("NU"),   text("NU"),    net,
            vat};
  }

  std::vector<std::string> Entries(const std::string& dir) { return tp_.env.list_dir(dir); }

  testing::TestPlatform tp_;
  testing::ScratchDir dir_;
  std::optional<Table> facturi_;
};

TEST_F(ImportWorkbookTest, WritesEveryValueAsTheCellOfItsKind) {
  Table& f = CreateFacturi();
  // Covers markup characters, letters outside ASCII and decimals with trailing zeros, which come
  // back as 19 and 5.5. Date serials count from 30 December 1899: 1 March 1900 gives 61 and 1
  // January 2024 gives 45292.
  f.append(Record(text("Ana & \"Co\" <SRL> ăîșț"), text("STR. X"), dec("12"), date(2024, 1, 1),
                  date(1900, 3, 1), dec("19.00"), dec("1234.56"), dec("5.50")));
  // A null leaves its cell out, so row 3 goes from C3 to E3, while the number 0 is still written.
  // 31 December 1899 and the empty date are expected as text, yet keep the date format.
  f.append(Record(text("B"), Null{}, dec("0"), date(1899, 12, 31), Date(), Null{}, Null{}, Null{}));
  // Empty text, unlike null, does give a cell (D4). 1 January 1900 is the first date written as a
  // number here, serial 2. The client name NU equals a text used in other columns and must share
  // its entry.
  f.append(Record(text("NU"), text(""), dec("-3"), date(1900, 1, 1), date(2024, 1, 1), dec("9"),
                  dec("-0.4"), dec("0")));
  std::string out = dir_.file("facturi_mirun.xlsx");
  ASSERT_TRUE(Write(out).ok());

  Workbook wb;
  ASSERT_TRUE(wb.load(out));
  std::vector<std::string> expected = {
      kHeaderRow,
      "A2 s Ana & \"Co\" <SRL> ăîșț ; B2 s RO123 ; C2 s J40/1/2020 ; D2 s STR. X ; E2 s SB ; "
      "F2 n 12 ; G2 n 45292 @1 ; H2 n 61 @1 ; I2 n 19 ; J2 s 707 ; K2 s  ; L2 s  ; "
      "M2 s 4427 ; N2 s  ; O2 s NU ; P2 s  ; Q2 s  ; R2 s  ; S2 s NU ; T2 s NU ; "
      "U2 n 1234.56 ; V2 n 5.5",
      "A3 s B ; B3 s RO123 ; C3 s J40/1/2020 ; E3 s SB ; F3 n 0 ; G3 s 12/31/1899 @1 ; "
      "H3 s   /  /     @1 ; J3 s 707 ; K3 s  ; L3 s  ; M3 s 4427 ; N3 s  ; O3 s NU ; P3 s  ; "
      "Q3 s  ; R3 s  ; S3 s NU ; T3 s NU",
      "A4 s NU ; B4 s RO123 ; C4 s J40/1/2020 ; D4 s  ; E4 s SB ; F4 n -3 ; G4 n 2 @1 ; "
      "H4 n 45292 @1 ; I4 n 9 ; J4 s 707 ; K4 s  ; L4 s  ; M4 s 4427 ; N4 s  ; O4 s NU ; "
      "P4 s  ; Q4 s  ; R4 s  ; S4 s NU ; T4 s NU ; U4 n -0.4 ; V4 n 0",
  };
  EXPECT_EQ(wb.rows(), expected);

  // Each text once, in order of first use: the headers take 0 to 21.
  std::set<std::string> distinct(wb.shared.begin(), wb.shared.end());
  // A set drops duplicates, so equal sizes mean that no text is stored twice.
  EXPECT_EQ(distinct.size(), wb.shared.size());
  // Stops the case before index 22 is read from a list that is too short.
  ASSERT_GT(wb.shared.size(), 22u);
  EXPECT_EQ(wb.shared[0], "DENUMIRE");
  EXPECT_EQ(wb.shared[22], "Ana & \"Co\" <SRL> ăîșț");
  pugi::xml_node pane =
      wb.sheet.child("worksheet").child("sheetViews").child("sheetView").child("pane");
  EXPECT_STREQ(pane.attribute("topLeftCell").value(), "A2");
  EXPECT_STREQ(pane.attribute("state").value(), "frozenSplit");
  // One row is frozen, so the scrolling part starts at A2.
  EXPECT_EQ(pane.attribute("ySplit").as_int(), 1);
  // The listing also shows that the save left no temporary file beside the workbook.
  EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"facturi_mirun.xlsx"});
}

TEST_F(ImportWorkbookTest, WritesTheSamePartsOnAnyNumberOfThreads) {
  Table& f = CreateFacturi();
  // The different moduli mix nulls, empty dates and dates before 1900 in changing combinations
  // over the rows, so the threads meet varied cells at whatever row their share begins.
  for (int k = 0; k < 3000; ++k) {
    std::string address = "  Str. Mărășești & <Fiii> nr. " + std::to_string(k) + " ";
    while (address.size() < 240) address += "bl. \"A\" ";
    // The LL keeps the product out of int, which it would overflow: 2999 * 1000003 is 2999008997.
    // k % 90 + 10 lies between 10 and 99, so there are two decimals.
    const std::string amount = std::to_string(k * 1000003LL) + "." + std::to_string(k % 90 + 10);
    // The \x01 is a character that XML 1.0 text cannot hold, so the writer has to deal with it for
    // the part to be well formed.
    f.append(Record(text(("Client \"" + std::to_string(k % 37) + "\" & <SRL>\x01").c_str()),
                    k % 5 ? text(address.c_str()) : Value{Null{}}, dec(std::to_string(k).c_str()),
                    k % 50 ? date(2024, 1, 1 + k % 28) : Value{Date()},
                    k % 97 ? date(2024, 2, 1 + k % 28) : date(1899, 12, 31),
                    k % 10 ? dec("19.00") : Value{Null{}}, dec(("-" + amount).c_str()),
                    dec(amount.c_str())));
  }
  const char* const kParts[] = {"[Content_Types].xml",        "_rels/.rels",
                                "docProps/app.xml",           "xl/workbook.xml",
                                "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                                "xl/sharedStrings.xml",       "xl/worksheets/sheet1.xml"};
  std::string out = dir_.file("facturi_mirun.xlsx");
  std::vector<std::string> one_thread;
  // One thread must come first: its parts are the reference that the runs on 2 and 8 threads are
  // compared with, byte for byte.
  for (int threads : {1, 2, 8}) {
    Executor executor(threads);
    ASSERT_TRUE(Write(out, {.executor = &executor}).ok()) << threads;
    std::vector<std::string> parts;
    for (const char* part : kParts) parts.push_back(read_part(out, part).value_or("missing"));
    if (threads == 1) one_thread = parts;
    for (size_t i = 0; i < parts.size(); ++i)
      EXPECT_TRUE(parts[i] == one_thread[i]) << kParts[i] << ", " << threads << " threads";
  }
  Workbook wb;
  ASSERT_TRUE(wb.load(out));
  const std::vector<std::string> rows = wb.rows();
  // 3000 records and the header row; the assertion also guards the index 1002 below.
  ASSERT_EQ(rows.size(), 3001u);
  // Record 1001 in row 1003: its address without the outer blanks, its amounts.
  EXPECT_NE(rows[1002].find("D1003 s Str. Mărășești & <Fiii> nr. 1001 bl. \"A\" bl."),
            std::string::npos)
      << rows[1002];
  // For k = 1001 the whole part is 1001 * 1000003 = 1001003003 and the decimals are 1001 % 90 + 10
  // = 21.
  EXPECT_NE(rows[1002].find("U1003 n -1001003003.21 ; V1003 n 1001003003.21"), std::string::npos)
      << rows[1002];
}

TEST_F(ImportWorkbookTest, EmptyTableGivesTheHeaderRowOnly) {
  CreateFacturi();
  std::string out = dir_.file("facturi_mirun.xlsx");
  ASSERT_TRUE(Write(out).ok());
  Workbook wb;
  ASSERT_TRUE(wb.load(out));
  EXPECT_EQ(wb.rows(), std::vector<std::string>{kHeaderRow});
  // The used range still spans the 22 header cells.
  EXPECT_STREQ(wb.sheet.child("worksheet").child("dimension").attribute("ref").value(), "A1:V1");
  pugi::xml_node xfs = wb.styles.child("styleSheet").child("cellXfs");
  // With no date cell in the sheet, only the default format is listed.
  EXPECT_EQ(std::distance(xfs.children("xf").begin(), xfs.children("xf").end()), 1);
}

TEST_F(ImportWorkbookTest, ReplacesAnExistingWorkbook) {
  // These bytes are no zip archive, so a successful load below proves that the file was replaced
  // as a whole.
  std::string out = dir_.write("facturi_mirun.xlsx", "an older file");
  CreateFacturi().append(
      Record(text("C"), Null{}, dec("1"), Date(), Date(), Null{}, Null{}, Null{}));
  ASSERT_TRUE(Write(out).ok());
  Workbook wb;
  ASSERT_TRUE(wb.load(out));
  EXPECT_EQ(wb.rows().size(), 2u);
  EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"facturi_mirun.xlsx"});
}

TEST_F(ImportWorkbookTest, SaveThatCannotCompleteSaysSoAndLeavesNothing) {
  CreateFacturi();
  // A folder that does not exist.
  const std::string missing = dir_.file("missing/facturi_mirun.xlsx");
  Status saved = Write(missing);
  ASSERT_FALSE(saved.ok());
  // The comparison takes in the path as well as the code, since the message to the user names the
  // file.
  EXPECT_EQ(saved, Status(StatusCode::kSaveFailed, {.file = missing}));
  EXPECT_TRUE(Entries(dir_.path()).empty());

  // An existing workbook that cannot be replaced stays as it was.
  std::string out = dir_.write("facturi_mirun.xlsx", "an older file");
  // The rename puts the finished workbook in place of the old one. When it fails, the old bytes
  // must still be there and the new file must be gone from the folder.
  tp_.env.fail.insert("rename_file");
  EXPECT_FALSE(Write(out).ok());
  EXPECT_EQ(tp_.env.read_file(out), std::optional<std::string>("an older file"));
  EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"facturi_mirun.xlsx"});
}

TEST_F(ImportWorkbookTest, EveryFailingStepOfTheSaveLeavesTheOldWorkbookAndNothingElse) {
  Table& f = CreateFacturi();
  for (int r = 0; r < 40; ++r) {
    f.append(Record(text(("Client " + std::to_string(r)).c_str()), text("STR. X"), dec("12"),
                    date(2024, 1, 1), date(2024, 1, 31), dec("19"), dec("100.10"), dec("19.02")));
  }
  testing::ScratchDir temp;
  // The temporary folder is separate from the output folder, so that leftovers in either one are
  // seen.
  tp_.env.temp = temp.path();
  const std::string out = dir_.file("facturi_mirun.xlsx");
  // Each write, flush, link and rename (and every other call on the Env) in
  // turn, first as a plain failure, then as memory that runs out there.
  for (bool out_of_memory : {false, true}) {
    int failure_points = 0;
    // Pass n makes Env call number n fail. The loop has no condition of its own: it ends at the
    // first pass whose save finishes before reaching that call.
    for (int call = 0;; ++call) {
      SCOPED_TRACE((out_of_memory ? "out of memory at call " : "failure at call ") +
                   std::to_string(call));
      ASSERT_LT(call, 2000) << "the save never completed";
      // The old file is put back before the counter is reset, so that this write is not counted
      // among the calls of the save.
      tp_.env.write_file(out, "an older file");
      tp_.env.calls = 0;
      tp_.env.fail_call = call;
      tp_.env.out_of_memory = out_of_memory;
      bool saved = false;
      bool threw = false;
      try {
        saved = Write(out).ok();
      } catch (const std::bad_alloc&) {
        // Memory that runs out leaves write_import_workbook as an exception, not as a Status, so
        // `saved` stays false.
        threw = true;
      }
      // The fault struck only if the save got past call number `call`. With 30 calls in a save,
      // numbers 0 to 29 strike and pass 30 ends the loop.
      const bool reached = tp_.env.calls > call;
      // The faults are switched off before the listings below, which go through the same Env.
      tp_.env.fail_call = -1;
      tp_.env.out_of_memory = false;
      EXPECT_EQ(Entries(temp.path()), std::vector<std::string>{});
      EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"facturi_mirun.xlsx"});
      if (!reached) {
        // Every step passed: the save is complete.
        EXPECT_TRUE(saved);
        Workbook wb;
        ASSERT_TRUE(wb.load(out));
        EXPECT_EQ(wb.rows().size(), 41u);
        break;
      }
      ++failure_points;
      EXPECT_FALSE(saved);
      // A plain failure must come back as a Status; only exhausted memory may throw.
      EXPECT_EQ(threw, out_of_memory);
      EXPECT_EQ(tp_.env.read_file(out), std::optional<std::string>("an older file"));
    }
    // Guards against a loop that ends early and so proves little: more than ten steps must have
    // failed.
    EXPECT_GT(failure_points, 10) << out_of_memory;
  }
}

// The workbook itself cannot be made, written or put in place: the warning's
// second line says why where the user can act on it. On POSIX the read-only
// file and the name too long once the hidden name is added are real; no
// space, no permission (root writes anywhere) and a file held open are
// injected.
TEST_F(ImportWorkbookTest, SaysWhyTheWorkbookItselfCouldNotBeSaved) {
  CreateFacturi();
  testing::ScratchDir temp;
  tp_.env.temp = temp.path();
  struct Row {
    const char* name;
    std::string out;
    // Runs just before the save, after the loop has removed the workbook and cleared the faults of
    // the row before, so a row that needs an old workbook writes it here.
    std::function<void()> arrange;
    StatusCode why;
  };
  std::vector<Row> rows = {
      {"no space", dir_.file("facturi_mirun.xlsx"),
       [&] {
         tp_.env.fail = {"sync"};
         tp_.env.fault = FileFault::kNoSpace;
       },
       StatusCode::kSaveNoSpace},
      {"no permission", dir_.file("facturi_mirun.xlsx"),
       [&] {
         tp_.env.fail_path = dir_.path() + "/facturi";
         tp_.env.fault = FileFault::kNoPermission;
       },
       StatusCode::kSaveNoPermission},
      {"the old workbook open in another program", dir_.file("facturi_mirun.xlsx"),
       [&] {
         dir_.write("facturi_mirun.xlsx", "an older file");
         tp_.env.fail = {"rename_file"};
         tp_.env.fault = FileFault::kInUse;
       },
       StatusCode::kSaveInUse},
  };
#ifndef _WIN32
  // A folder whose path leaves room for facturi_mirun.xlsx, not for its
  // hidden name (".facturi_mirun.xlsx.<16 hex digits>.tmp") under PATH_MAX.
  std::string deep = dir_.file("deep");
  // PATH_MAX counts the closing null, hence the - 1. With a PATH_MAX of 4096, room is 4096 - 1 -
  // 19 = 4076, and the 22 characters that the hidden name adds no longer fit.
  const size_t room = PATH_MAX - 1 - std::string("/facturi_mirun.xlsx").size();
  while (deep.size() + 101 <= room) deep += "/" + std::string(100, 'd');
  // Fills the path up to exactly `room`, so that the workbook's own path is as long as the limit
  // allows. The folder names stay at 100 characters or fewer because a single name has a limit
  // too.
  deep += "/" + std::string(room - deep.size() - 1, 'e');
  std::filesystem::create_directories(deep);
  rows.push_back({"read-only old workbook", dir_.file("facturi_mirun.xlsx"),
                  [&] { ::chmod(dir_.write("facturi_mirun.xlsx", "an older file").c_str(), 0444); },
                  StatusCode::kSaveReadOnly});
  rows.push_back({"no room for the hidden name", deep + "/facturi_mirun.xlsx", [] {},
                  StatusCode::kSaveNameTooLong});
#endif
  for (const Row& row : rows) {
    std::filesystem::remove(dir_.file("facturi_mirun.xlsx"));
    tp_.env.fail.clear();
    tp_.env.fail_path.clear();
    row.arrange();
    // Taken after arrange(), which may have written an old workbook: the save must leave the
    // folder just as it found it.
    const std::vector<std::string> before = Entries(path_folder(row.out));
    const Status saved = Write(row.out);
    ASSERT_FALSE(saved.ok()) << row.name;
    EXPECT_EQ(saved, Status(row.why, {.file = row.out})) << row.name;
    EXPECT_EQ(Entries(path_folder(row.out)), before) << row.name;
    EXPECT_EQ(Entries(temp.path()), std::vector<std::string>{}) << row.name;
  }
}

TEST_F(ImportWorkbookTest, SaysWhyWhenTheTemporaryFolderOrTheSheetCannotTakeTheRecords) {
  Table& f = CreateFacturi();
  for (const char* name : {"A", "B", "C"}) {
    f.append(Record(text(name), Null{}, dec("1"), Date(), Date(), Null{}, Null{}, Null{}));
  }
  const std::string out = dir_.write("facturi_mirun.xlsx", "an older file");
  const std::string missing = dir_.file("no/temp");
  const struct Row {
    const char* name;
    std::string temp;
    // Counts the header row: three records need 4 rows. With 3 the save is refused, and the Status
    // reports a limit of 2, the records that would fit.
    int max_rows;
    Status why;  // ok: saved
  } rows[] = {
      {"no temporary folder", missing, 1048576,
       Status(StatusCode::kSaveTemporaryFolder, {.file = out, .value = missing})},
      {"one record too many", "", 3,
       Status(StatusCode::kSaveTooManyRows, {.file = out, .limit = 2})},
      {"the records just fit", "", 4, Status()},
  };
  for (const Row& row : rows) {
    tp_.env.temp = row.temp;
    const Status saved = Write(out, {.max_rows = row.max_rows});
    EXPECT_EQ(saved, row.why) << row.name;
    EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"facturi_mirun.xlsx"}) << row.name;
    // Only the refused saves must keep the old file. The row that fits comes last, so the workbook
    // loaded after the loop is the one it saved.
    if (!row.why.ok()) {
      EXPECT_EQ(tp_.env.read_file(out), std::optional<std::string>("an older file")) << row.name;
    }
  }
  Workbook wb;
  ASSERT_TRUE(wb.load(out));
  EXPECT_EQ(wb.rows().size(), 4u);
}

}  // namespace
}  // namespace tallevo
