#include <gtest/gtest.h>

#include <functional>

#include "platform/core/text.h"
#include "platform/testing/test_env.h"
#include "platform/zip/zip_archive.h"
#include "xlsximport/xlsximport.h"

namespace tallevo {
namespace {

using testing::FaultyEnv;
using testing::RecordedBox;
using testing::RecordingDialogs;
using testing::ScratchDir;

// A FaultyEnv with a look at every file that the import opens for reading.
class ImportEnv : public FaultyEnv {
 public:
  using FaultyEnv::FaultyEnv;
  std::unique_ptr<ReadableFile> open_readable(const std::string& p) override {
    if (on_open) on_open(p);
    if (refuse && refuse(p)) return nullptr;
    return FaultyEnv::open_readable(p);
  }
  std::function<void(const std::string&)> on_open;
  std::function<bool(const std::string&)> refuse;
};

std::string cell(const std::string& ref, const std::string& body) {
  return "<c r=\"" + ref + "\"" + body + "</c>";
}
std::string text_cell(const std::string& ref, int string_index) {
  return cell(ref, " t=\"s\"><v>" + std::to_string(string_index) + "</v>");
}
std::string number_cell(const std::string& ref, const std::string& v) {
  return cell(ref, "><v>" + v + "</v>");
}
std::string sheet_xml(const std::string& dimension, const std::vector<std::string>& rows) {
  std::string xml =
      "<?xml version=\"1.0\"?><worksheet><dimension ref=\"" + dimension + "\"/><sheetData>";
  for (size_t i = 0; i < rows.size(); ++i)
    xml += "<row r=\"" + std::to_string(i + 1) + "\">" + rows[i] + "</row>";
  return xml + "</sheetData></worksheet>";
}

// Three sheets: "Sheet 1" (NUME, SUMA over Ana 5, Bob 7), "Alta" (one
// column ALTA over x) and "Goala" (no rows). Sheet 4 has a gap in row 2.
std::vector<ZipEntry> book_entries() {
  return {
      {"[Content_Types].xml", "<Types/>"},
      {"xl/workbook.xml",
       "<workbook><sheets><sheet name=\"Sheet 1\" sheetId=\"1\"/><sheet name=\"Alta\" "
       "sheetId=\"2\"/><sheet name=\"Goala\" sheetId=\"3\"/><sheet name=\"Gol\" "
       "sheetId=\"4\"/></sheets></workbook>"},
      {"xl/styles.xml",
       "<styleSheet><cellXfs count=\"1\"><xf numFmtId=\"0\"/></cellXfs></styleSheet>"},
      {"xl/sharedStrings.xml",
       "<sst><si><t>NUME</t></si><si><t>SUMA</t></si><si><t>Ana</t></si><si><t>Bob</t></si>"
       "<si><t>ALTA</t></si><si><t>x</t></si><si><t>C</t></si></sst>"},
      {"xl/worksheets/sheet1.xml",
       sheet_xml("A1:B3", {text_cell("A1", 0) + text_cell("B1", 1),
                           text_cell("A2", 2) + number_cell("B2", "5"),
                           text_cell("A3", 3) + number_cell("B3", "7")})},
      {"xl/worksheets/sheet2.xml", sheet_xml("A1:A2", {text_cell("A1", 4), text_cell("A2", 5)})},
      {"xl/worksheets/sheet3.xml", sheet_xml("A1", {})},
      {"xl/worksheets/sheet4.xml",
       sheet_xml("A1:C2", {text_cell("A1", 0) + text_cell("B1", 1) + text_cell("C1", 6),
                           text_cell("A2", 2) + number_cell("C2", "9")})},
  };
}

class ImportTest : public ::testing::Test {
 protected:
  ImportTest() : real_(new_posix_env()), env_(*real_) {
    env_.temp = dir_.file("tmp");
    EXPECT_TRUE(real_->create_dir_exclusive(env_.temp));
    book_ = Write("book.xlsx", book_entries());
    workspace_.create("prev", {{"a", ColumnType::kMemo, 4, 0}});
    settings_.echo = true;
  }

  std::string Write(const std::string& name, const std::vector<ZipEntry>& entries) {
    std::optional<std::string> bytes = make_zip(entries);
    EXPECT_TRUE(bytes);
    return dir_.write(name, bytes.value_or(""));
  }

  // Column names and the rows of the in-memory result, as text.
  std::string Describe(const std::string& result) {
    const Table* t = workspace_.find(result);
    if (!t) return "no table " + result;
    std::string out;
    for (const Column& c : t->columns()) out += c.name + " ";
    for (size_t r = 0; r < t->row_count(); ++r) {
      out += "|";
      for (size_t c = 0; c < t->column_count(); ++c)
        out += " " + std::string(trim_right(display_text(t->at(r, c))));
    }
    return out;
  }

  // What every call leaves: the settings and current table as they were,
  // only the result beside "prev", nothing in the temporary folder.
  void ExpectRestored(const std::string& result) {
    EXPECT_TRUE(settings_.echo);
    EXPECT_EQ(workspace_.current(), "prev");
    std::vector<std::string> want = {"prev"};
    if (!result.empty() && workspace_.is_open(result)) want.push_back(result);
    EXPECT_EQ(workspace_.open_tables(), want);
    EXPECT_EQ(real_->list_dir(dir_.file("tmp")), std::vector<std::string>{});
  }

  std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    for (const RecordedBox& b : dialogs_.boxes) {
      EXPECT_EQ(b.icon, Icon::kStop) << b.text;
      out.push_back(b.title + ": " + b.text);
    }
    return out;
  }

  ScratchDir dir_;
  std::unique_ptr<Env> real_;
  ImportEnv env_;
  RecordingDialogs dialogs_;
  Workspace workspace_{1};
  Settings settings_;
  Platform platform_{env_, dialogs_, workspace_, settings_};
  std::string book_;
};

TEST_F(ImportTest, ArgumentsTakeTheirDefaults) {
  struct Row {
    Arg start, sheet, sparse, header;
    std::string want;
  } rows[] = {
      {Arg(), Arg(), Arg(), Arg(), "MFIELD1 MFIELD2 | NUME SUMA| Ana 5| Bob 7"},
      {2, "sheet 1", false, 1, "NUME SUMA | Ana 5| Bob 7"},
      {"2", Arg(), Arg(), 1,
       "MFIELD1 MFIELD2 | NUME SUMA| Ana 5| Bob 7"},  // start 1 beats header 1
      {2, Arg(), Arg(), "1", "MFIELD1 MFIELD2 | Ana 5| Bob 7"},
      {2, Arg(), Arg(), 2, "MFIELD1 MFIELD2 | Ana 5| Bob 7"},  // header = start: none
      {2, Arg(), Arg(), 5, "MFIELD1 MFIELD2 | Ana 5| Bob 7"},
      {1.5, Arg(), Arg(), 1, "NUME SUMA | Ana 5| Bob 7"},
      {3, Arg(), Arg(), 1, "NUME SUMA | Bob 7"},
      {Arg(), Arg(true), Arg(), Arg(), "MFIELD1 MFIELD2 | NUME SUMA| Ana 5| Bob 7"},
      {2, 2, Arg(), 1, "ALTA | x"},
      {2, " alta ", Arg(), 1, "ALTA | x"},
      {2, 4, Arg(), 1, "NUME SUMA C | Ana 9 "},       // dense: cells in their order
      {2, 4, Arg("yes"), 1, "NUME SUMA C | Ana 9 "},  // a wrong kind is false
      {2, 4, true, 1, "NUME SUMA C | Ana  9"},        // sparse: by reference
  };
  int i = 0;
  for (const Row& row : rows) {
    std::string result = importfromxlsx(platform_, book_, row.start, row.sheet, true, row.sparse,
                                        row.header, "rez" + std::to_string(i));
    EXPECT_EQ(result, "rez" + std::to_string(i)) << "row " << i;
    EXPECT_EQ(Describe(result), row.want) << "row " << i;
    EXPECT_EQ(Boxes(), std::vector<std::string>{}) << "row " << i;
    ExpectRestored(result);
    workspace_.close(result);
    ++i;
  }
}

TEST_F(ImportTest, ResultNameAndTableFile) {
  // A table name of another kind counts as empty: a generated name.
  std::string result = importfromxlsx(platform_, book_, 2, Arg(), true, false, 1, 7);
  ASSERT_EQ(result.size(), 10u);
  EXPECT_EQ(result[0], '_');
  EXPECT_EQ(Describe(result), "NUME SUMA | Ana 5| Bob 7");
  ExpectRestored(result);
  workspace_.close(result);

  // Without the to-cursor flag (omitted or not logical) the result is a
  // table file, by default beside the workbook.
  for (const Arg& cursor : {Arg(), Arg("true")}) {
    result = importfromxlsx(platform_, book_, 2, Arg(), cursor, false, 1);
    EXPECT_EQ(result, dir_.file("book.DBF"));
    EXPECT_TRUE(real_->file_exists(result)) << result;
    ExpectRestored("");
    EXPECT_TRUE(real_->remove_file(result));
  }
}

TEST_F(ImportTest, TheWorkbookIsFoundWhateverTheCaseOfItsExtension) {
  std::string upper = Write("FACTURI.XLSX", book_entries());
  for (const std::string& path : {dir_.file("book.xls"), dir_.file("book"), dir_.file("book.XLSX"),
                                  upper, dir_.file("FACTURI.xls"), dir_.file("FACTURI.xlsx")}) {
    std::string result =
        importfromxlsx(platform_, path, 2, "Sheet 1", true, true, 1, "facturitemp");
    EXPECT_EQ(result, "facturitemp") << path;
    EXPECT_EQ(Describe(result), "NUME SUMA | Ana 5| Bob 7") << path;
    workspace_.close(result);
  }
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

TEST_F(ImportTest, NothingToImport) {
  dir_.write("nofile.txt", "x");
  for (const Arg& path : {Arg(), Arg(3), Arg(true), Arg(""), Arg(dir_.file("nofile.txt")),
                          Arg(dir_.file("facturi.xlsx")), Arg(dir_.path())}) {
    settings_.echo = true;
    EXPECT_EQ(importfromxlsx(platform_, path, 2), "");
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Eroare: Nimic de importat"});
    ExpectRestored("");
    dialogs_.boxes.clear();
  }
}

TEST_F(ImportTest, AFileThatIsNoArchive) {
  for (int product_type : {1, 3}) {
    env_.product_type = product_type;
    std::string path = dir_.write("bad.xlsx", "this is not a zip archive");
    EXPECT_EQ(importfromxlsx(platform_, path, 2, "sheet 1", true, true, 1, "t"), "");
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Error: Eroare la deschiderea workbook.xml",
                                                 "Error: Foaie inexistenta"}));
    ExpectRestored("");
    dialogs_.boxes.clear();
  }
}

TEST_F(ImportTest, FailingStagesCleanUpAndRestore) {
  struct Row {
    std::string label;
    Arg sheet;
    std::function<bool(const std::string&)> refuse;
    std::vector<std::string> boxes;
  } rows[] = {
      {"no such sheet", "nu", nullptr, {"Error: Foaie inexistenta"}},
      {"sheet number 0", 0, nullptr, {"Error: Foaie inexistenta"}},
      {"shared strings unreadable",
       Arg(),
       [](const std::string& p) { return p.ends_with("/sharedStrings.xml"); },
       {"Error: Eroare la deschiderea sharedStrings.xml"}},
      {"empty sheet", 3, nullptr, {"Eroare: Nimic de importat"}},
  };
  for (const Row& row : rows) {
    env_.refuse = row.refuse;
    EXPECT_EQ(importfromxlsx(platform_, book_, 2, row.sheet, true, true, 1, "t"), "") << row.label;
    EXPECT_EQ(Boxes(), row.boxes) << row.label;
    ExpectRestored("");
    dialogs_.boxes.clear();
  }
}

TEST_F(ImportTest, WithoutSharedStringsOrStyles) {
  std::vector<ZipEntry> entries;
  for (ZipEntry& e : book_entries())
    if (e.name != "xl/sharedStrings.xml" && e.name != "xl/styles.xml") entries.push_back(e);
  std::string path = Write("bare.xlsx", entries);
  // Cells that refer to shared strings then keep their index as text.
  std::string result = importfromxlsx(platform_, path, 2, Arg(), true, true, 1, "t");
  EXPECT_EQ(Describe(result), "_0 _1 | 2 5| 3 7");
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  ExpectRestored(result);
}

TEST_F(ImportTest, EveryPartStaysUntilCleanUp) {
  const std::vector<std::string> sheets = {"sheet1.xml", "sheet2.xml", "sheet3.xml", "sheet4.xml"};
  for (int product_type : {1, 2, 3}) {
    env_.product_type = product_type;
    // The sheet part's folder, as it is when the sheet is read.
    std::string opened;
    std::vector<std::string> beside;
    env_.on_open = [&](const std::string& p) {
      if (opened.empty() && p.ends_with("sheet2.xml")) {
        opened = p;
        beside = real_->list_dir(path_folder(p));
        EXPECT_FALSE(settings_.echo);  // off for the length of the call
      }
    };
    std::string result = importfromxlsx(platform_, book_, 2, "alta", true, true, 1, "t");
    EXPECT_EQ(Describe(result), "ALTA | x") << product_type;
    if (product_type == 1) {
      std::vector<std::string> want = {"sharedStrings.xml"};
      want.insert(want.end(), sheets.begin(), sheets.end());
      want.insert(want.end(), {"styles.xml", "workbook.xml"});
      EXPECT_EQ(beside, want);
      EXPECT_EQ(path_folder(path_folder(opened)), dir_.file("tmp"));
    } else {
      EXPECT_EQ(beside, sheets) << product_type;
      EXPECT_EQ(path_file_name(path_folder(opened)), "worksheets") << product_type;
    }
    ExpectRestored(result);
    workspace_.close(result);
  }
}

TEST_F(ImportTest, AFailedCleanUpFailsTheCall) {
  env_.fail = {"remove_dir"};
  EXPECT_EQ(importfromxlsx(platform_, book_, 2, Arg(), true, true, 1, "t"), "");
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_TRUE(dialogs_.boxes[0].text.starts_with("Eroare la stergerea fisierelor temporare\r\n"));
  EXPECT_EQ(dialogs_.boxes[0].title, "Error");
  EXPECT_FALSE(workspace_.is_open("t"));
  EXPECT_EQ(workspace_.current(), "prev");
  EXPECT_TRUE(settings_.echo);
}

}  // namespace
}  // namespace tallevo

namespace tallevo {
namespace {

std::string fixture(const std::string& name) {
  return std::string(TALLEVO_SOURCE_DIR) + "/src/xlsximport/testdata/" + name;
}

std::string types_of(const Table& t) {
  std::string out;
  for (const Column& c : t.columns()) out += static_cast<char>(c.type);
  return out;
}

// The fixtures of scripts/make-import-fixtures.py: the same invoices as
// openpyxl (inline strings with character references), XlsxWriter (shared
// strings, rich text, a blank cell as a single tag) and LibreOffice (its
// custom "General" format) write them.
TEST_F(ImportTest, RealWritersGiveTheSameTable) {
  const std::string want =
      "FACTURA CLIENT ADRESA DATA TOTAL PLATIT "
      "| F-001 Ștefan & Fiii SRL București, Str. Țării 5 05/03/2024 1234.56 .T."
      "| F-002 Popescu <Ion> Iași 31/12/2024 10 .F."
      "| F-003 Ăla \"Bun\"  02/01/2025 -0.5 .T.";
  for (const char* name :
       {"openpyxl_invoices.xlsx", "xlsxwriter_sheets.xlsx", "libreoffice_invoices.xlsx"}) {
    std::string result =
        importfromxlsx(platform_, fixture(name), 2, Arg(1), true, true, 1, "facturitemp");
    ASSERT_EQ(result, "facturitemp") << name;
    EXPECT_EQ(Describe(result), want) << name;
    EXPECT_EQ(types_of(*workspace_.find(result)), "CCCDNL") << name;
    ExpectRestored(result);
    workspace_.close(result);
  }
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

TEST_F(ImportTest, RealWritersSheetsByNumberAndName) {
  struct Row {
    std::string file;
    Arg sheet;
    std::string want, types;
  } rows[] = {
      {"openpyxl_invoices.xlsx", "ALTA FOAIE", "COD NUMAR | x 7", "CI"},
      {"libreoffice_invoices.xlsx", 2, "COD NUMAR | x 7", "CI"},
      {"xlsxwriter_sheets.xlsx", "de la b3", "COD CANTITATE PRET | A1 3 2.5| B2 4 10", "CIN"},
      {"xlsxwriter_sheets.xlsx", 3,
       "MOMENT NOTA | 05/03/2024 14:30:15 dupa-amiaza| 06/03/2024 08:00:00 dimineata", "TC"},
  };
  for (const Row& row : rows) {
    std::string result = importfromxlsx(platform_, fixture(row.file), 2, row.sheet, true, true, 1);
    ASSERT_FALSE(result.empty()) << row.file << " " << row.want;
    EXPECT_EQ(Describe(result), row.want) << row.file;
    EXPECT_EQ(types_of(*workspace_.find(result)), row.types) << row.file;
    workspace_.close(result);
  }
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tallevo
