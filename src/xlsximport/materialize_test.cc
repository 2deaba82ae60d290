/*
 * Tests how an imported sheet becomes a table: which column types its values are narrowed to, how
 * the result is named, and what is reported when a table file is written. The cases are mostly
 * tables of rows, run in a loop against one fixture, so what a pass sets on the test platform or
 * collects in the fixture carries into the next pass unless it is set anew. The naming tests call
 * result_name() directly. The type test imports whole sheets into memory, while the file tests run
 * infer() and then load() on a part built once.
 */
#include "xlsximport/materialize.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "xlsximport/sheet_scan_testing.h"

namespace tallevo::xlsximport {
namespace {

class MaterializeTest : public SheetTest {
 protected:
  // The result name of a request, generated names and the save dialog
  // coming from the test platform.
  std::string name_of(const std::string& requested, bool cursor, const std::string& book) {
    // The two callbacks hold the fixture, so the request must not outlive it; here it ends with
    // the call.
    ImportRequest request;
    request.path = book;
    request.in_memory = cursor;
    request.table_name = requested;
    request.generate_name = [this] { return names.next(); };
    request.choose_file = [this](const FileDialogRequest& d) { return tp.dialogs.save_file(d); };
    return result_name(request);
  }
};

TEST_F(MaterializeTest, NarrowingKeepsEveryValue) {
  // Both long texts take 255 bytes. This one also has 255 characters and has to become a memo
  // (M4), while text_254 has 254 characters and still fits C254.
  const std::string long_text(255, 'y');
  // 254 characters, one of them two bytes long: widths count characters.
  const std::string text_254 = std::string(253, 'y') + "\u0219";
  // The cells refer to these texts by position from 0: ss("A", 4) is text_254.
  strings({"twelve chars", long_text, "a\rb", "x", text_254});
  struct Row {
    std::string name;
    std::vector<std::string> cells;  // column A of rows 2, 3, ...
    // Letter and width, then a comma and the decimals if there are any. For 100000 and 0.5 that is
    // N8,1: six digits before the point, the point and one decimal make 8.
    std::string type;
    std::vector<std::string> values;
  } rows[] = {
      {"text of 12", {ss("A", 0), ss("A", 3)}, "C12", {"twelve chars", "x           "}},
      {"text of 254", {ss("A", 4)}, "C254", {text_254}},
      {"text of 254 and a shorter one",
       {ss("A", 3), ss("A", 4)},
       "C254",
       {"x" + std::string(253, ' '), text_254}},
      {"text of 255", {ss("A", 1)}, "M4", {long_text}},
      {"text with CR", {ss("A", 2)}, "M4", {"a\rb"}},
      {"whole numbers", {c("A", "1"), c("A", "25"), c("A", "300")}, "I4", {"1", "25", "300"}},
      {"decimals", {c("A", "12.5"), c("A", "3")}, "N4,1", {"12.5", "3"}},
      {"integer part and decimals apart",
       {c("A", "100000"), c("A", "0.5")},
       "N8,1",
       {"100000", "0.5"}},
      {"negative fraction", {c("A", "-0.25"), c("A", "7")}, "N5,2", {"-0.25", "7"}},
      {"21 characters", {c("A", "123456789012.12345678")}, "B8,15", {"123456789012.12346"}},
      {"exponent", {c("A", "1E-5"), c("A", "2")}, "B8,15", {"0.00001", "2"}},
      {"10 digits", {c("A", "1234567890")}, "N10", {"1234567890"}},
      // Digits beyond what a double holds keep their value as written.
      {"16 significant digits", {c("A", "9031.440000000001")}, "N17,12", {"9031.440000000001"}},
      {"a sum's binary remainder",
       {c("A", "0.30000000000000004"), c("A", "-0.1")},
       "N20,17",
       {"0.30000000000000004", "-0.1"}},
      // Whole numbers past 2^53, which a double would round to an even neighbour.
      {"16 digits", {c("A", "9007199254740993")}, "N16", {"9007199254740993"}},
      {"16 digits and a sign", {c("A", "-9007199254740993")}, "N17", {"-9007199254740993"}},
      {"17 digits", {c("A", "12345678901234567")}, "N17", {"12345678901234567"}},
      {"18 digits", {c("A", "123456789012345679")}, "N18", {"123456789012345679"}},
      {"19 digits", {c("A", "9223372036854775807")}, "N19", {"9223372036854775807"}},
      {"20 digits", {c("A", "12345678901234567891")}, "N20", {"12345678901234567891"}},
      {"19 digits and a point",
       {c("A", "1234567890.123456789")},
       "N20,9",
       {"1234567890.123456789"}},
      {"exponent of a long number",
       {c("A", "1.2345678901234567e5")},
       "B8,15",
       {"123456.78901234567"}},
      {"30 digits",
       {c("A", "123456789012345678901234567890")},
       "B8,15",
       {"123456789012345680000000000000"}},
      {"a later cell of the column in the row replaces the exact one",
       {c("A", "0.100000000000000005") + c("A", "2")},
       "N20,18",
       {"2"}},
      {"no value", {c("A", ""), c("A", "")}, "B8,15", {"0", "0"}},
      {"never reached", {"", ""}, "M4", {"", ""}},
      {"logical", {c("A", "1", "t=\"b\"")}, "L1", {".T."}},
      {"date", {date("A", "45292")}, "D8", {"01/01/2024"}},
  };
  // Each case becomes a sheet of its own, with a header in row 1 and the case's cells from row 2
  // down.
  for (const Row& r : rows) {
    std::string rows_text = row(c("A1", "h") + c("B1", "h"));
    int n = 2;
    for (std::string cell : r.cells) {
      // The cells are written with the column alone, so the row number is put in here: r="A"
      // becomes r="A2" in the first data row. Only the first match is changed; a second cell in
      // the same string keeps its bare r="A" and must still count as column A.
      size_t at = cell.find("r=\"A\"");
      if (at != std::string::npos) cell.replace(at, 5, "r=\"A" + std::to_string(n) + "\"");
      // The cell in column B keeps the row in the sheet when the case has none for column A, as in
      // "never reached", which expects two empty values.
      rows_text += row(c("B" + std::to_string(n), "1") + cell, n);
      ++n;
    }
    const Table* t = import(rows_text, true);
    // A failed import ends the whole test, since the lines below use the table.
    ASSERT_TRUE(t) << r.name;
    const Column& col = t->columns()[0];
    std::string type = static_cast<char>(col.type) + std::to_string(col.width);
    if (col.decimals) type += "," + std::to_string(col.decimals);
    EXPECT_EQ(type, r.type) << r.name;
    std::vector<std::string> values;
    // Character values come with their padding: "x" in a C254 column is expected with 253 spaces
    // after it.
    for (size_t i = 0; i < t->row_count(); ++i) values.push_back(display_text(t->at(i, 0)));
    EXPECT_EQ(values, r.values) << r.name;
  }
}

TEST_F(MaterializeTest, ResultNames) {
  const std::string book = dir.file("Facturi.xlsx");
  const std::string forty(40, 'a');
  struct Row {
    // For a table in memory the name is cut to 31 characters. For a file the limit includes the
    // extension, so forty letters leave 27 plus ".DBF". Characters such as ":" are dropped from
    // the file name but stay in the folder, as "/o:ut/" shows.
    std::string requested;
    bool cursor;
    std::string name;  // "generated" for a generated name
  } rows[] = {
      {"facturitemp", true, "facturitemp"},
      {"2024 Facturi", true, "_2024Facturi"},
      {"my-table", true, "mytable"},
      {"MyTable", true, "MyTable"},
      {"YEAR", true, "YEAR"},
      {forty, true, std::string(31, 'a')},
      {"", true, "generated"},
      {"?", true, "generated"},
      {"-!-", true, "generated"},
      {"rezultat", false, "rezultat.DBF"},
      {"re|zul?tat.txt", false, "rezultat.DBF"},
      {"/out/a:b*c.dbf", false, "/out/abc.DBF"},
      {"/o:ut/" + forty + ".x", false, "/o:ut/" + std::string(27, 'a') + ".DBF"},
      {"", false, dir.file("Facturi.DBF")},
      {"??", false, dir.file("Facturi.DBF")},
  };
  for (const Row& r : rows) {
    std::string name = name_of(r.requested, r.cursor, book);
    // A generated name is checked by its form only: ten characters, the first an underscore.
    if (r.name == "generated") {
      EXPECT_EQ(name.size(), 10u) << r.requested;
      EXPECT_EQ(name[0], '_') << r.requested;
    } else {
      EXPECT_EQ(name, r.name) << r.requested;
    }
  }
}

TEST_F(MaterializeTest, SaveDialogForQuestionMark) {
  const std::string book = dir.file("Facturi.xlsx");
  // One answer is scripted, so the first "?" takes it and the second finds the dialog cancelled.
  // The chosen extension .txt is replaced by .DBF.
  tp.dialogs.script_save("/chosen/iesire.txt");
  EXPECT_EQ(name_of("?", false, book), "/chosen/iesire.DBF");
  ASSERT_EQ(tp.dialogs.save_dialogs.size(), 1u);
  EXPECT_EQ(tp.dialogs.save_dialogs[0].extension, "DBF");
  EXPECT_EQ(tp.dialogs.save_dialogs[0].default_path, dir.file("Facturi.DBF"));
  // A cancelled dialog takes the default.
  EXPECT_EQ(name_of("?", false, book), dir.file("Facturi.DBF"));
}

TEST_F(MaterializeTest, TableFile) {
  auto part = sheet(row(c("A1", "h") + c("B1", "h")) + row(c("A2", "1") + ss("B2", 0), 2));
  strings({"Bucureşti"});
  for (bool fails : {false, true}) {
    // Messages add up over the passes; without this the second pass would also see those of the
    // first.
    reported.clear();
    tp.env.fail_path = fails ? "rezultat" : "";
    working = infer(part, true, 1, 2, false);
    ASSERT_FALSE(working.empty());
    std::string name = load(part.get(), dir.file("book.xlsx"), false, true, dir.file("rezultat"));
    // A table written to a file leaves no table in memory behind.
    EXPECT_FALSE(result_table);
    if (fails) {
      EXPECT_EQ(name, "");
      EXPECT_EQ(reported, std::vector<Status>{Status(StatusCode::kTableWriteFailed,
                                                     {.file = dir.file("rezultat.DBF")})});
    } else {
      EXPECT_EQ(name, dir.file("rezultat.DBF"));
      EXPECT_TRUE(tp.env.file_exists(name));
      EXPECT_TRUE(reported.empty());
    }
  }
}

// What the table file could not take is said: a folder at the memo file's
// path names the memo file, another writer holding the table adds a line,
// and texts beyond the code page are counted in a warning that names the
// first by its record and field.
TEST_F(MaterializeTest, TableFileMessages) {
  const std::string table = dir.file("rezultat.DBF");
  struct Row {
    std::string label;
    bool memo_folder, busy;
    // Two texts do not fit: NOTA in the first record and NUME in the second. Records count from 1
    // below the header, so sheet row 2 is record 1.
    Status reported;  // the error, or the notice when the table is written
  } rows[] = {
      {"texts beyond the code page", false, false,
       Status(StatusCode::kInexactValues, {.file = table, .field = "NOTA", .row = 1, .count = 2})},
      {"a folder at the memo path", true, false,
       Status(StatusCode::kMemoWriteFailed, {.file = dir.file("rezultat.fpt")})},
      {"another writer", false, true, Status(StatusCode::kTableBusy, {.file = table})},
  };
  // The carriage returns make NOTA a memo column, without which there would be no memo file to
  // fail.
  strings({"NUME", "NOTA", "Ion", "Москва\r1", "北京", "ok\rok"});
  auto part = sheet(row(ss("A1", 0) + ss("B1", 1)) + row(ss("A2", 2) + ss("B2", 3), 2) +
                    row(ss("A3", 4) + ss("B3", 5), 3));
  for (const Row& r : rows) {
    reported.clear();
    tp.env.locks_busy = r.busy;
    if (r.memo_folder) {
      // Whatever an earlier pass left at this path must go first, or the folder could not be
      // created. The loop does not take the folder away again, so the "another writer" case runs
      // after it and still expects the busy table alone to be reported.
      std::filesystem::remove(dir.file("rezultat.fpt"));
      ASSERT_TRUE(std::filesystem::create_directory(dir.file("rezultat.fpt")));
    }
    working = infer(part, true, 1, 2, false);
    ASSERT_FALSE(working.empty()) << r.label;
    const std::string name = load(part.get(), dir.file("book.xlsx"), false, true, table);
    // Of the codes in the table, only this one is a notice that comes with a written file; the
    // others go with an empty name.
    const bool written = r.reported.code() == StatusCode::kInexactValues;
    EXPECT_EQ(name, written ? table : "") << r.label;
    EXPECT_EQ(reported, std::vector<Status>{r.reported}) << r.label;
  }
}

}  // namespace
}  // namespace tallevo::xlsximport
