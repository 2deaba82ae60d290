/*
 * Tests the workbook writer from outside: a test fills an XlsxWriter with cells or rows, saves
 * into a scratch folder, reads the archive back with libzip and compares the XML of its parts as
 * text. The file system the writer sees is layered, WriterEnv over FaultyEnv over the real one, so
 * a test can make staging or the final archive fail at a chosen point and then look at both
 * folders for leftovers. Tests with an Executor repeat the same table with 1, 2 and 8 threads and
 * compare whole files byte for byte, while set_cell() and set_rows() are compared by their
 * unpacked parts. Expected shared-string numbers depend on the order in which texts are first used
 * in the sheet, so adding a text to a table shifts the numbers after it.
 */
#include "platform/xlsxwriter/xlsx_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/testing/test_env.h"

namespace tallevo {
namespace {

using ::tallevo::testing::FaultyEnv;
using ::tallevo::testing::ScratchDir;

// Three bytes long; the byte order mark test skips them before it looks for the XML declaration.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Column c holds kHeaders[c - 1]. The 22 texts are distinct, so as row 1 they take the
// shared-string numbers 0 to 21 and the first new text below them gets 22, a number that several
// expectations rely on. The generated tables use the first ten only.
const char* const kHeaders[] = {
    "DENUMIRE",    "COD_FISCAL",    "REG_COM", "ADRESA",  "SERIE_ACT", "NRACT",
    "DATAACT",     "DATASCAD",      "PROCTVA", "CONT7XX", "ACONT7XX",  "ACONT4111",
    "CONT442X",    "ACONT442X",     "INCASAT", "CASA",    "CONT5XX",   "ACONT5XX",
    "TVAINCASARE", "TAXAREINVERSA", "VALFTVA", "VALTVA"};

// The result of from_ymd() is dereferenced unchecked, so pass real calendar dates only.
Date ymd(int y, int m, int d) { return *Date::from_ymd(y, m, d); }

// The entries of a ZIP archive in archive order; libzip checks each CRC as
// the entry is read to its end.
std::vector<std::pair<std::string, std::string>> unzip(const std::string& path) {
  // Stays empty when the archive cannot be opened, which callers notice through the number or the
  // names of the entries.
  std::vector<std::pair<std::string, std::string>> entries;
  int error = 0;
  // ZIP_CHECKCONS makes libzip compare the central directory with the local headers, so an archive
  // whose two views differ fails to open here.
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) return entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, i, 0, &st);
    std::string data(st.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, i, 0);
    zip_int64_t n = file ? zip_fread(file, data.data(), st.size) : -1;
    // One more read reaches the end, where libzip compares the CRC.
    char extra;
    // A short read, or a last read that returns -1 for a wrong CRC instead of 0 for the end, makes
    // the entry incomplete. With a null `file`, n is -1 and the first operand already stops the
    // evaluation.
    const bool complete =
        file && n == static_cast<zip_int64_t>(st.size) && zip_fread(file, &extra, 1) == 0;
    if (file) zip_fclose(file);
    // An incomplete entry keeps its place and name, so the list of names still matches and the
    // failure shows up in the comparison of contents.
    entries.emplace_back(st.name, complete ? data : "<unreadable>");
  }
  zip_close(archive);
  return entries;
}

// Positions of the shared strings' texts, as written inside <t>.
std::vector<std::string> shared_strings(const std::string& xml) {
  std::vector<std::string> texts;
  // Searching for "<t" without its ">" finds both <t> and <t xml:space="preserve">, and the text
  // starts after the next ">". The texts come back still escaped, "&amp;" for "&", and the index
  // of a text in the result is its shared-string number.
  for (size_t at = xml.find("<si>"); at != std::string::npos; at = xml.find("<si>", at + 1)) {
    const size_t open = xml.find('>', xml.find("<t", at)) + 1;
    texts.push_back(xml.substr(open, xml.find("</t>", open) - open));
  }
  return texts;
}

// Asserts that the fragments occur in `xml` in this order.
void expect_in_order(const std::string& xml, const std::vector<std::string>& fragments) {
  // Each search starts where the previous match ended, so fragments may have anything between them
  // but cannot overlap. To require that two elements touch, put both into one fragment.
  size_t at = 0;
  for (const std::string& f : fragments) {
    const size_t found = xml.find(f, at);
    // ASSERT_NE leaves this helper only; the calling test is marked failed but runs on.
    ASSERT_NE(found, std::string::npos) << f << " after offset " << at << " in " << xml;
    at = found + f.size();
  }
}

// The writer's view of the file system: temporary files in a folder of the
// test's own, files under `folder` that cannot be created or whose writes
// fail after `budget` bytes, as on a full disk.
class WriterEnv : public EnvWrapper {
 public:
  WriterEnv(Env& target, std::string temp) : EnvWrapper(target), temp_(std::move(temp)) {}

  // Compared as a text prefix with the folder of the new file. While it is empty, no file is
  // affected and `refuse` and `budget` have no effect.
  std::string folder;
  bool refuse = false;
  // Shared by the files created under `folder` and used up as they are written, so a test that
  // runs several cases must set it again before each one.
  size_t budget = SIZE_MAX;

  std::string temp_dir() override { return temp_; }
  std::unique_ptr<TempFile> create_temp_file(const std::string& folder_of_file, unsigned mode,
                                             FileFault* fault) override {
    // Holds a reference to the environment's budget, not a copy: two files open at once draw on
    // the same amount, and the environment must outlive its files.
    struct File : testing::TempFileWrapper {
      size_t& budget;
      File(std::unique_ptr<TempFile> f, size_t& b) : TempFileWrapper(std::move(f)), budget(b) {}
      bool append(std::string_view data) override {
        return spend(data) && TempFileWrapper::append(data);
      }
      bool write_at(uint64_t offset, std::string_view data) override {
        return spend(data) && TempFileWrapper::write_at(offset, data);
      }
      // A write that does not fit is refused whole and costs nothing. With 2000 bytes left, a
      // write of 1500 passes and leaves 500; one of 600 then fails, though one of 500 would still
      // pass. write_at() is charged too, even where it overwrites bytes already paid for.
      bool spend(std::string_view data) {
        if (data.size() > budget) return false;
        budget -= data.size();
        return true;
      }
    };
    const bool affected = !folder.empty() && folder_of_file.starts_with(folder);
    // Returns before the wrapped environment is asked and leaves `fault` as the caller set it.
    if (affected && refuse) return nullptr;
    // Goes through the wrapped environment first, so a failure injected there, such as
    // "create_temp_file", takes effect before the budget does.
    auto file = EnvWrapper::create_temp_file(folder_of_file, mode, fault);
    if (!affected || !file) return file;
    return std::make_unique<File>(std::move(file), budget);
  }

 private:
  std::string temp_;
};

// Gives a test two separate folders, dir_ for the target and temp_ for the staging files, and a
// fixed clock. The writer is given files_; the checks use env_ directly and so are not subject to
// the budget or refusals of files_.
class XlsxWriterTest : public ::testing::Test {
 protected:
  XlsxWriterTest() : real_(new_system_env()), env_(*real_), files_(env_, temp_.path()) {
    // 1709622489 seconds after 1970 is 2024-03-05T07:08:09Z, the time that the core properties are
    // expected to show as both created and modified.
    env_.fixed_now = std::chrono::system_clock::time_point(std::chrono::seconds(1709622489));
  }

  std::string target() const { return dir_.file("facturi_mirun.xlsx"); }

  // A writer with the 22 headers in row 1 and the top row frozen.
  std::unique_ptr<XlsxWriter> invoice_writer() {
    // The arguments of freeze_panes() are sheet, rows and columns, so (1, 1, 0) freezes row 1 and
    // no column. Because the headers are set first, they hold the shared strings 0 to 21.
    auto w = std::make_unique<XlsxWriter>(files_, target());
    EXPECT_EQ(w->add_sheet("Sheet1"), 1);
    for (int c = 1; c <= 22; ++c) w->set_cell(1, 1, c, Value{std::string(kHeaders[c - 1])});
    w->freeze_panes(1, 1, 0);
    return w;
  }

  // Saves and returns the parts by name.
  std::map<std::string, std::string> save(XlsxWriter& w) {
    // A failed save is reported but does not stop the test; the map then lacks parts, and looking
    // one up with [] gives an empty string. The map also sorts by name, so a test of the archive
    // order has to call unzip() itself.
    EXPECT_TRUE(w.save().ok());
    std::map<std::string, std::string> parts;
    for (auto& [name, data] : unzip(target())) parts[name] = data;
    return parts;
  }

  std::vector<std::string> folder() { return env_.list_dir(dir_.path()); }

  std::vector<std::string> temp_folder() { return env_.list_dir(temp_.path()); }

  // The order of these members matters: env_ wraps *real_, files_ wraps env_ and takes the path of
  // temp_, so each must be built after what it refers to. Destruction runs the other way, and the
  // folders go last.
  ScratchDir dir_;
  ScratchDir temp_;
  std::unique_ptr<Env> real_;
  FaultyEnv env_;
  WriterEnv files_;
};

TEST_F(XlsxWriterTest, WritesTheNinePartsWithByteOrderMarksWhereTheyBelong) {
  auto w = invoice_writer();
  w->set_cell(1, 2, 7, Value{ymd(2024, 1, 1)});
  ASSERT_TRUE(w->save().ok());
  const auto entries = unzip(target());
  std::vector<std::string> names;
  for (const auto& [name, data] : entries) names.push_back(name);
  // Compares the order as well as the names; other tests read parts[7] as the shared strings and
  // parts[8] as the first sheet.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "[Content_Types].xml", "_rels/.rels", "docProps/app.xml",
                       "docProps/core.xml", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                       "xl/styles.xml", "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"}));
  const std::set<std::string> without_bom = {"[Content_Types].xml", "_rels/.rels",
                                             "xl/_rels/workbook.xml.rels"};
  for (const auto& [name, data] : entries) {
    const bool bom = data.starts_with(kBom);
    // Checked in both directions: the three parts of the set must lack the mark and the other six
    // must have it.
    EXPECT_EQ(bom, without_bom.count(name) == 0) << name;
    EXPECT_TRUE(data.substr(bom ? kBom.size() : 0).starts_with("<?xml version=\"1.0\"")) << name;
  }
  EXPECT_EQ(folder(), std::vector<std::string>{"facturi_mirun.xlsx"});
}

TEST_F(XlsxWriterTest, LinksThePartsAndDescribesTheWorkbook) {
  auto w = invoice_writer();
  auto parts = save(*w);
  const std::string& types = parts["[Content_Types].xml"];
  for (const char* part : {"/xl/workbook.xml\" ContentType=\"application/"
                           "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
                           "/xl/styles.xml", "/xl/sharedStrings.xml", "/xl/worksheets/sheet1.xml",
                           "/docProps/core.xml", "/docProps/app.xml"}) {
    // A fragment only has to begin the PartName value. The first one runs on past the closing
    // quote, so it checks the content type of the workbook too.
    EXPECT_NE(types.find(std::string("<Override PartName=\"") + part), std::string::npos) << part;
  }
  EXPECT_NE(types.find("<Default Extension=\"rels\""), std::string::npos);
  EXPECT_NE(types.find("<Default Extension=\"xml\""), std::string::npos);
  expect_in_order(parts["_rels/.rels"],
                  {"Id=\"rId1\"", "/officeDocument\" Target=\"xl/workbook.xml\"", "Id=\"rId2\"",
                   "/core-properties\" Target=\"docProps/core.xml\"", "Id=\"rId3\"",
                   "/extended-properties\" Target=\"docProps/app.xml\""});
  // Styles and shared strings take rId1 and rId2, so sheet n has rId(n + 2): rId3 for the first,
  // which is the id that the workbook part must name.
  expect_in_order(parts["xl/_rels/workbook.xml.rels"],
                  {"Id=\"rId1\"", "/styles\" Target=\"styles.xml\"", "Id=\"rId2\"",
                   "/sharedStrings\" Target=\"sharedStrings.xml\"", "Id=\"rId3\"",
                   "/worksheet\" Target=\"worksheets/sheet1.xml\""});
  const std::string& workbook = parts["xl/workbook.xml"];
  expect_in_order(workbook,
                  {"<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId3\"/></sheets>",
                   "<calcPr calcId=\"0\"/></workbook>"});
  EXPECT_EQ(workbook.find("bookViews"), std::string::npos);
  const std::string& core = parts["docProps/core.xml"];
  expect_in_order(
      core,
      {"<dc:creator>Tallevo</dc:creator>", "<cp:lastModifiedBy>Tallevo</cp:lastModifiedBy>",
       ">2024-03-05T07:08:09Z</dcterms:created>", ">2024-03-05T07:08:09Z</dcterms:modified>"});
  EXPECT_EQ(core.find("<dc:title"), std::string::npos);
  expect_in_order(parts["docProps/app.xml"],
                  {"<Application>Tallevo</Application>", "<Company>Tallevo</Company>"});
}

TEST_F(XlsxWriterTest, LaysOutTheSheetInSchemaOrder) {
  auto w = invoice_writer();
  w->set_cell(1, 2, 1, Value{std::string("Client")});
  w->set_cell(1, 2, 22, Value{Decimal(19, 0)});
  auto parts = save(*w);
  const std::string& sheet = parts["xl/worksheets/sheet1.xml"];
  // Spreadsheet programs refuse a worksheet whose elements are out of the schema's order, hence
  // one list for the whole part. "Client" is the first text after the 22 headers and becomes 22,
  // while the 19 in column V stands in the cell itself, without t="s".
  expect_in_order(
      sheet,
      {"<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"",
       "<dimension ref=\"A1:V2\"/>",
       "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\">"
       "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozenSplit\"/>"
       "<selection pane=\"bottomLeft\" activeCell=\"A2\" sqref=\"A2\"/></sheetView></sheetViews>",
       "<sheetFormatPr defaultRowHeight=\"15\"/>", "<sheetData><row r=\"1\" ht=\"30\">",
       "<row r=\"2\" ht=\"30\"><c r=\"A2\" t=\"s\"><v>22</v></c><c r=\"V2\"><v>19</v></c></row>"
       "</sheetData>",
       "<pageMargins left=\"0.75\" right=\"0.75\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
       "footer=\"0.3\"/>",
       "<pageSetup orientation=\"portrait\"/></worksheet>"});
  // The styles hold at most two cell formats, 0 for plain and 1 for dates, so no cell may refer to
  // a format 2.
  for (const char* absent : {"customHeight", "<cols", "<mergeCells", "<headerFooter", "s=\"2\""}) {
    EXPECT_EQ(sheet.find(absent), std::string::npos) << absent;
  }
}

TEST_F(XlsxWriterTest, EmptyTableGivesHeaderRowWithoutDateFormat) {
  auto w = invoice_writer();
  auto parts = save(*w);
  const std::string& sheet = parts["xl/worksheets/sheet1.xml"];
  EXPECT_NE(sheet.find("<dimension ref=\"A1:V1\"/>"), std::string::npos);
  EXPECT_NE(sheet.find("state=\"frozenSplit\""), std::string::npos);
  // With no date in the sheet the date format must be missing on both sides, from the cells here
  // and from the single-entry cellXfs below. A cell with s="1" would otherwise refer to a format
  // that does not exist.
  EXPECT_EQ(sheet.find("s=\"1\""), std::string::npos);
  const std::string& styles = parts["xl/styles.xml"];
  expect_in_order(styles,
                  {"<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/>",
                   "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill>"
                   "<patternFill patternType=\"gray125\"/></fill></fills>",
                   "<borders count=\"1\">",
                   "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
                   "borderId=\"0\"/></cellXfs></styleSheet>"});
  for (const char* absent : {"numFmtId=\"14\"", "<numFmts", "<cellStyle", "<dxfs", "<colors"}) {
    EXPECT_EQ(styles.find(absent), std::string::npos) << absent;
  }
  // The raw headers can be compared with the escaped texts because none of them contains a
  // character that needs escaping.
  EXPECT_EQ(shared_strings(parts["xl/sharedStrings.xml"]),
            std::vector<std::string>(std::begin(kHeaders), std::end(kHeaders)));
}

// Covers the three forms of a date. 2024-01-01 is 45292 days after 1899-12-30 and becomes a
// number; the empty date and 1899-12-31, which lies before 1900-01-01, become the texts 22 and 23
// but keep the date format s="1".
TEST_F(XlsxWriterTest, DateCellsReferToTheShortDateFormat) {
  auto w = invoice_writer();
  w->set_cell(1, 2, 7, Value{ymd(2024, 1, 1)});
  w->set_cell(1, 2, 8, Value{Date()});
  w->set_cell(1, 3, 7, Value{ymd(1899, 12, 31)});
  auto parts = save(*w);
  EXPECT_NE(parts["xl/styles.xml"].find("<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" "
                                        "fillId=\"0\" borderId=\"0\"/><xf numFmtId=\"14\" "),
            std::string::npos);
  const std::string& sheet = parts["xl/worksheets/sheet1.xml"];
  expect_in_order(
      sheet, {"<c r=\"G2\" s=\"1\"><v>45292</v></c>", "<c r=\"H2\" s=\"1\" t=\"s\"><v>22</v></c>",
              "<c r=\"G3\" s=\"1\" t=\"s\"><v>23</v></c>"});
  const std::string& sst = parts["xl/sharedStrings.xml"];
  // The empty date keeps its outer blanks, unlike an ordinary text, and therefore needs
  // xml:space="preserve"; an XML reader could drop them otherwise.
  expect_in_order(sst, {"<si><t>VALTVA</t></si><si><t xml:space=\"preserve\">  /  /    </t></si>"
                        "<si><t>12/31/1899</t></si></sst>"});
}

TEST_F(XlsxWriterTest, NumbersSharedStringsInOrderOfFirstUse) {
  auto w = invoice_writer();
  // Row 2 is set from V back to A: its texts are still numbered from A.
  for (int c = 22; c >= 1; --c) {
    // Column 15 is tested before the range 11 to 18, so it gets "NU" and not the empty text.
    // Columns 11, 12, 16, 17 and 18 hold an empty string, which is a text cell with a number of
    // its own, unlike the null in column 4, which gives no cell.
    Value v = c == 1                                     ? Value{std::string("Alfa & Omega SRL")}
              : c == 4                                   ? Value{Null{}}
              : c == 15                                  ? Value{std::string("NU")}
              : c >= 11 && c <= 18 && c != 13 && c != 14 ? Value{std::string()}
              : c == 10                                  ? Value{std::string("707")}
                                                         : Value{Decimal(c, 0)};
    w->set_cell(1, 2, c, v);
  }
  w->set_cell(1, 3, 1, Value{std::string("  Beta <SA> \"Nord\"   ")});
  w->set_cell(1, 3, 10, Value{std::string("707")});
  w->set_cell(1, 3, 15, Value{std::string("NU")});
  w->set_cell(1, 3, 16, Value{std::string("DENUMIRE")});
  auto parts = save(*w);
  const std::vector<std::string> texts = shared_strings(parts["xl/sharedStrings.xml"]);
  ASSERT_EQ(texts.size(), 27u);
  EXPECT_EQ(texts[0], "DENUMIRE");
  EXPECT_EQ(texts[21], "VALTVA");
  EXPECT_EQ(std::vector<std::string>(texts.begin() + 22, texts.end()),
            (std::vector<std::string>{"Alfa &amp; Omega SRL", "707", "", "NU",
                                      "Beta &lt;SA&gt; &quot;Nord&quot;"}));
  // uniqueCount is the 22 headers plus "Alfa", "707", the empty text, "NU" and "Beta", 27 in all.
  // count is the number of text cells: 22 in row 1, 8 in row 2 (A, J, K, L, O, P, Q, R) and 4 in
  // row 3, which makes 34.
  EXPECT_NE(parts["xl/sharedStrings.xml"].find("count=\"34\" uniqueCount=\"27\""),
            std::string::npos);
  const std::string& sheet = parts["xl/worksheets/sheet1.xml"];
  // Row 3 reuses the numbers of row 2 for "707" and "NU", and P3 goes back to 0 because its text
  // equals the first header.
  expect_in_order(sheet, {"<c r=\"A2\" t=\"s\"><v>22</v></c>", "<c r=\"C2\"><v>3</v></c>",
                          "<c r=\"E2\"><v>5</v></c>", "<c r=\"J2\" t=\"s\"><v>23</v></c>",
                          "<c r=\"K2\" t=\"s\"><v>24</v></c>", "<c r=\"O2\" t=\"s\"><v>25</v></c>",
                          "<c r=\"R2\" t=\"s\"><v>24</v></c>", "<c r=\"A3\" t=\"s\"><v>26</v></c>",
                          "<c r=\"J3\" t=\"s\"><v>23</v></c>", "<c r=\"O3\" t=\"s\"><v>25</v></c>",
                          "<c r=\"P3\" t=\"s\"><v>0</v></c></row>"});
  EXPECT_EQ(sheet.find("r=\"D2\""), std::string::npos) << "a null cell is left out";
}

TEST_F(XlsxWriterTest, KeepsTheLastValueOfACellAndRefusesEarlierRows) {
  XlsxWriter w(files_, target());
  ASSERT_EQ(w.add_sheet("Sheet1"), 1);
  EXPECT_TRUE(w.set_cell(1, 5, 2, Value{int32_t{1}}));
  EXPECT_TRUE(w.set_cell(1, 5, 2, Value{int32_t{2}}));
  EXPECT_TRUE(w.set_cell(1, 5, 3, Value{int32_t{3}}));
  // A null takes back the 3 set just before, so C5 is not written. Column 3 still counts for the
  // used range, which is why the dimension below reaches C.
  EXPECT_TRUE(w.set_cell(1, 5, 3, Value{Null{}}));
  // NaN gives no cell, yet it opens row 6: the row is written empty, the range ends at row 6, and
  // row 5 is closed to the call that follows.
  EXPECT_TRUE(w.set_cell(1, 6, 1, Value{std::nan("")}));
  EXPECT_FALSE(w.set_cell(1, 5, 1, Value{int32_t{9}}));
  // The refusals, in order: a sheet that was not added, row 0, the column after 16384 and the row
  // after 1048576, the last that the format allows. None of them may widen the dimension.
  EXPECT_FALSE(w.set_cell(2, 7, 1, Value{int32_t{9}}));
  EXPECT_FALSE(w.set_cell(1, 0, 1, Value{int32_t{9}}));
  EXPECT_FALSE(w.set_cell(1, 7, 16385, Value{int32_t{9}}));
  EXPECT_FALSE(w.set_cell(1, 1048577, 1, Value{int32_t{9}}));
  auto parts = save(w);
  const std::string& sheet = parts["xl/worksheets/sheet1.xml"];
  expect_in_order(sheet, {"<dimension ref=\"A1:C6\"/>",
                          "<sheetView tabSelected=\"1\" "
                          "workbookViewId=\"0\"/></sheetViews>",
                          "<sheetData><row r=\"5\" ht=\"30\"><c r=\"B5\"><v>2</v></c></row>"
                          "<row r=\"6\" ht=\"30\"></row></sheetData>"});
  // Saving uses up the staged cells, so a writer saves once and takes no cells afterwards.
  EXPECT_FALSE(w.save().ok()) << "the cells went into the first save";
  EXPECT_FALSE(w.set_cell(1, 7, 1, Value{int32_t{9}}));
}

TEST_F(XlsxWriterTest, RefusesSheetNamesThatSpreadsheetProgramsReject) {
  EXPECT_FALSE(XlsxWriter(files_, target()).save().ok())
      << "a workbook without sheets is not valid";
  EXPECT_EQ(folder(), std::vector<std::string>{});
  XlsxWriter w(files_, target());
  // The last name is 32 characters long, one more than spreadsheet programs accept. An apostrophe
  // is refused at either end, the other characters anywhere.
  for (const char* name : {"", "a/b", "a:b", "a[1]", "'a", "a'", "q?", "s*", "b\\s",
                           "0123456789012345678901234567890x"}) {
    EXPECT_EQ(w.add_sheet(name), 0) << name;
  }
  // Gets number 1, so the refused names above used up no sheet number.
  EXPECT_EQ(w.add_sheet("Facturi & Țări"), 1);
  // Names that differ only in case count as the same, also for letters outside ASCII such as ă and
  // Ă.
  EXPECT_EQ(w.add_sheet("FACTURI & ȚĂRI"), 0);
  EXPECT_EQ(w.add_sheet("Sheet2"), 2);
  w.set_cell(2, 1, 1, Value{std::string("second")});
  // Two rows and three columns stay fixed, so the moving pane starts at D3. Both splits are set,
  // which makes bottomRight the active pane.
  w.freeze_panes(2, 2, 3);
  auto parts = save(w);
  EXPECT_NE(parts["xl/workbook.xml"].find(
                "<sheet name=\"Facturi &amp; Țări\" sheetId=\"1\" r:id=\"rId3\"/>"
                "<sheet name=\"Sheet2\" sheetId=\"2\" r:id=\"rId4\"/>"),
            std::string::npos);
  EXPECT_NE(parts["xl/_rels/workbook.xml.rels"].find("Id=\"rId4\" Type=\"http://schemas."
                                                     "openxmlformats.org/officeDocument/2006/"
                                                     "relationships/worksheet\" Target=\""
                                                     "worksheets/sheet2.xml\""),
            std::string::npos);
  EXPECT_NE(parts["[Content_Types].xml"].find("/xl/worksheets/sheet2.xml"), std::string::npos);
  EXPECT_NE(parts["xl/worksheets/sheet1.xml"].find("tabSelected=\"1\""), std::string::npos);
  EXPECT_NE(
      parts["xl/worksheets/sheet2.xml"].find(
          "<sheetView workbookViewId=\"0\"><pane xSplit=\"3\" ySplit=\"2\" topLeftCell=\"D3\" "
          "activePane=\"bottomRight\" state=\"frozenSplit\"/><selection pane=\"bottomRight\" "
          "activeCell=\"D3\" sqref=\"D3\"/>"),
      std::string::npos);
  // A sheet without cells still states a range, A1.
  EXPECT_NE(parts["xl/worksheets/sheet1.xml"].find("<dimension ref=\"A1\"/>"), std::string::npos);
}

TEST_F(XlsxWriterTest, StreamsManyRowsThroughSeveralChunks) {
  XlsxWriter w(files_, target());
  ASSERT_EQ(w.add_sheet("Sheet1"), 1);
  const int kRows = 20000;
  for (int r = 1; r <= kRows; ++r) {
    w.set_cell(1, r, 1, Value{std::string("Client ") + std::to_string(r % 7919)});
    w.set_cell(1, r, 2, Value{Decimal(r * 37, 2)});
    w.set_cell(1, r, 3, Value{Date::from_days(19000 + r % 400)});
  }
  auto parts = save(w);
  const std::string& sheet = parts["xl/worksheets/sheet1.xml"];
  ASSERT_NE(sheet, "<unreadable>");
  EXPECT_NE(sheet.find("<dimension ref=\"A1:C20000\"/>"), std::string::npos);
  // Numbers start at 0 with "Client 1", so "Client k" has number k - 1. Row 20000 has k = 20000 -
  // 2 * 7919 = 4162 and thus 4161. Its amount is 740000 hundredths, written 7400 without trailing
  // zeros, and its date is day 19000 after 1970-01-01, serial 19000 + 25569 = 44569.
  EXPECT_NE(sheet.find("<row r=\"20000\" ht=\"30\"><c r=\"A20000\" t=\"s\"><v>4161</v></c>"
                       "<c r=\"B20000\"><v>7400</v></c><c r=\"C20000\" s=\"1\"><v>44569</v></c>"
                       "</row></sheetData>"),
            std::string::npos);
  EXPECT_EQ(shared_strings(parts["xl/sharedStrings.xml"]).size(), 7919u);
}

// A sheet of about 3 MB and shared strings of about 1.5 MB, mostly two-byte
// characters, so that block borders fall inside cells and inside characters.
// Calls `during` once, halfway.
void write_large(
    XlsxWriter& w, const std::function<void()>& during = [] {}) {
  // On failure this leaves write_large() only, and `during` is then never called.
  ASSERT_EQ(w.add_sheet("Sheet1"), 1);
  for (int r = 1; r <= 4000; ++r) {
    // The row number makes each name distinct, so row r has shared string r - 1, and the ten-byte
    // filler brings the name to between 360 and 369 bytes.
    std::string name = "Întreprinderea Mărășești " + std::to_string(r) + " ";
    while (name.size() < 360) name += "ăîșțâ";
    w.set_cell(1, r, 1, Value{name});
    for (int c = 2; c <= 22; ++c) w.set_cell(1, r, c, Value{Decimal(r * 7919LL + c, 2)});
    if (r == 2000) during();
  }
}

// The body of a part: what follows `head_end` in the part's XML.
std::string body_after(const std::string& xml, const std::string& head_end) {
  // `head_end` must occur in `xml`, and its first occurrence counts. For the shared strings '">'
  // ends the opening <sst> tag, since the XML declaration closes with '?>'.
  return xml.substr(xml.find(head_end) + head_end.size());
}

TEST_F(XlsxWriterTest, WritesTheSameBytesOnAnyNumberOfThreads) {
  // 131079 bytes, an odd size, so that the borders drift through cells and two-byte characters
  // instead of falling at like places. Block size 0 below leaves the writer's default in place.
  const size_t kSmallBlock = 128 * 1024 + 7;
  const int before = testing::threads_at_rest();
  for (size_t block : {size_t{0}, kSmallBlock}) {
    std::string one_thread;
    for (int threads : {1, 2, 8}) {
      int during = 0;
      {
        Executor executor(threads);
        // The writer is declared after the executor so that it is destroyed first; the executor
        // has to outlive the pool that runs on it.
        XlsxWriter w(files_, target());
        w.set_executor(&executor);
        if (block) w.set_block_size(block);
        write_large(w, [&] { during = testing::running_threads(); });
        ASSERT_TRUE(w.save().ok()) << threads;
      }
      // The calling thread is one of the `threads`, so an executor of 8 adds 7 and an executor of
      // 1 adds none.
      EXPECT_EQ(during, before + threads - 1) << threads;
      EXPECT_EQ(testing::threads_settled_at(before), before) << threads;
      const std::string file = *env_.read_file(target());
      if (threads == 1) {
        one_thread = file;
        continue;
      }
      // Compares the compressed file, not the unpacked parts: where blocks are cut and the order
      // in which they are staged must not depend on the number of threads.
      EXPECT_TRUE(file == one_thread) << "block " << block << ", " << threads << " threads";
    }
    auto parts = unzip(target());
    ASSERT_EQ(parts.size(), 9u);
    const std::string sheet = body_after(parts[8].second, "<sheetData>");
    const std::string strings = body_after(parts[7].second, "\">");
    // Makes sure that the bodies are longer than one default block of 1 MiB; on a smaller table
    // the comparison above would say nothing about joining blocks.
    ASSERT_GT(sheet.size(), 2900000u);
    ASSERT_GT(strings.size(), 1500000u);
    EXPECT_NE(sheet.find("<row r=\"4000\" ht=\"30\"><c r=\"A4000\" t=\"s\"><v>3999</v></c>"
                         "<c r=\"B4000\"><v>316760.02</v></c>"),
              std::string::npos);
    EXPECT_TRUE(strings.starts_with("<si><t>Întreprinderea Mărășești 1 ăîșț"))
        << strings.substr(0, 80);
    EXPECT_TRUE(strings.ends_with("ăîșțâ</t></si></sst>"));
    if (!block) continue;
    // The small blocks cut the body inside a cell and inside a character.
    bool inside_cell = false, inside_character = false;
    // The head is compressed on its own, so block borders lie at multiples of `block` counted from
    // the start of the body. A border counts as inside a cell when the last "<c " up to it starts
    // beyond the end of the last "</c>".
    for (size_t at = block; at < sheet.size(); at += block) {
      inside_cell |= sheet.rfind("<c ", at) > sheet.rfind("</c>", at) + 3;
    }
    for (size_t at = block; at < strings.size(); at += block) {
      // A UTF-8 continuation byte has the form 10xxxxxx, so finding one right after the border
      // means that the border splits a character.
      inside_character |= (static_cast<unsigned char>(strings[at]) & 0xC0) == 0x80;
    }
    EXPECT_TRUE(inside_cell);
    EXPECT_TRUE(inside_character);
  }
}

TEST_F(XlsxWriterTest, AStagingFailureMidwayStopsTheThreadsAndLeavesNothing) {
  struct Row {
    int threads;
    int fail_call;  // counted from the halfway point
    bool out_of_memory;
    // Rows that do not save destroy the writer with its failure unreported, which must also stop
    // the work in flight and remove the staging files.
    bool saves;
  } rows[] = {
      {1, 0, false, true}, {2, 0, false, true}, {8, 0, false, true}, {8, 3, false, false},
      {2, 1, true, true},  {8, 0, true, false}, {8, 2, true, true},
  };
  const int before = testing::threads_at_rest();
  for (const Row& row : rows) {
    std::ostringstream shown;
    shown << row.threads << " threads, call " << row.fail_call << (row.out_of_memory ? ", oom" : "")
          << (row.saves ? ", saved" : "");
    env_.write_file(target(), "old contents");
    {
      Executor executor(row.threads);
      XlsxWriter w(files_, target());
      w.set_executor(&executor);
      w.set_block_size(64 * 1024);
      write_large(w, [&] {
        // write_large() calls this after row 2000. Setting the counter back to 0 makes `fail_call`
        // independent of how many calls the first half took.
        env_.calls = 0;
        env_.fail_call = row.fail_call;
        env_.out_of_memory = row.out_of_memory;
      });
      // The fault is switched off before the save, so a save that fails here does so because the
      // writer remembers the earlier staging failure.
      env_.fail_call = -1;
      env_.out_of_memory = false;
      if (row.saves) {
        EXPECT_FALSE(w.save().ok()) << shown.str();
        const int workers = static_cast<int>(executor.workers());
        // The executor still exists at this point, so its workers are expected to remain; what
        // must be gone is any thread beyond them. The check after the block expects the workers
        // gone too.
        EXPECT_EQ(testing::threads_settled_at(before + workers), before + workers) << shown.str();
        EXPECT_EQ(w.failure().code(), row.out_of_memory ? StatusCode::kSaveOutOfMemory
                                                        : StatusCode::kSaveTemporaryFolder)
            << shown.str();
      }
    }
    EXPECT_EQ(testing::threads_settled_at(before), before) << shown.str();
    EXPECT_EQ(temp_folder(), std::vector<std::string>{}) << shown.str();
    EXPECT_EQ(env_.read_file(target()), "old contents") << shown.str();
    EXPECT_EQ(folder(), std::vector<std::string>{"facturi_mirun.xlsx"}) << shown.str();
  }
}

// Cell (r, c) of a generated table: texts that need escapes, outer blanks
// and control characters, long addresses, repeated and empty texts, missing
// cells, dates of each form, negative and large numbers.
Value generated(int r, int c) {
  switch (c) {
    case 1:
      // Record r and record r + 50 clean to the same text even where only one of them has the
      // leading blank, so the 50 endings give 50 shared strings. The \x01 is dropped, and the CR
      // stays and must be written as &#13;.
      return std::string(r % 9 ? "" : " ") + "Ana & \"Co\" <SRL> 'x' \r\n\x01" +
             std::to_string(r % 50);
    case 2: {
      // Distinct for each record and at least 300 bytes long, with a trailing blank that has to be
      // trimmed.
      std::string address = "Str. Mărășești nr. " + std::to_string(r) + ", ";
      while (address.size() < 300) address += "bl. ăîșțâ ";
      return address;
    }
    case 3:
      // Both the empty text and the four blanks clean to the empty text, so these cells share one
      // string; every third record has no cell.
      return r % 3 == 0 ? Value{} : Value{std::string(r % 2 ? "" : "    ")};
    case 4:
      // Record 35 is divisible by both 5 and 7 and gets the empty date, since that case is tested
      // first.
      return r % 5 == 0   ? Date()
             : r % 7 == 0 ? ymd(1899, 12, 31)
                          : Date::from_days(19000 + r % 400);
    case 5:
      return r % 11 == 0
                 ? Decimal(-(static_cast<__int128>(999999999999999999) * 1000000000000000000 + r),
                           4)
                 : Decimal(-static_cast<int64_t>(r) * 1000000007, 2);
    case 6:
      return int32_t{-r};
    case 7:
      // Eighths are exact in binary, so their decimal text is short: record 1 gives 0.125.
      return r % 13 == 0 ? std::nan("") : r / 8.0;
    case 8:
      return DateTime(Date::from_days(19000 + r % 100), r % 86400);
    case 9:
      return r % 4 == 0 ? Value{} : Value{r % 2 == 0};
    default:
      return std::string(r % 3 ? "NU" : "707");
  }
}
constexpr int kGeneratedColumns = 10;

// Sets `value` through the typed call that set_cell() matches.
void set_value(RowCells& cells, int column, const Value& value) {
  // Matches the exact type, so a Null fits no branch, no call is made and the cell is left out. A
  // type added to Value needs a branch here, or its cells would go missing without an error.
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) cells.text(column, v);
        if constexpr (std::is_same_v<T, Decimal>) cells.number(column, v);
        if constexpr (std::is_same_v<T, int32_t>) cells.integer(column, v);
        if constexpr (std::is_same_v<T, double>) cells.real(column, v);
        if constexpr (std::is_same_v<T, Date>) cells.date(column, v);
        if constexpr (std::is_same_v<T, DateTime>) cells.date_time(column, v);
        if constexpr (std::is_same_v<T, bool>) cells.logical(column, v);
      },
      value);
}

TEST_F(XlsxWriterTest, SetRowsWritesWhatSetCellWritesTheSameOnAnyNumberOfThreads) {
  const int kRows = 3000;
  const int before = testing::threads_at_rest();
  const auto header = [](XlsxWriter& w) {
    EXPECT_EQ(w.add_sheet("Sheet1"), 1);
    for (int c = 1; c <= kGeneratedColumns; ++c)
      w.set_cell(1, 1, c, Value{std::string(kHeaders[c - 1])});
    w.freeze_panes(1, 1, 0);
  };
  std::map<std::string, std::string> by_cells;
  {
    // The reference is written through set_cell() with no executor set.
    XlsxWriter w(files_, target());
    header(w);
    for (int r = 0; r < kRows; ++r) {
      for (int c = 1; c <= kGeneratedColumns; ++c) w.set_cell(1, r + 2, c, generated(r, c));
    }
    by_cells = save(w);
  }
  ASSERT_EQ(by_cells.size(), 9u);
  // 97 does not divide 3000: 30 full blocks hold 2910 rows and a last one holds 90. With 0 the
  // writer keeps its own block size.
  for (int block_rows : {97, 0}) {
    std::string one_thread;
    for (int threads : {1, 2, 8}) {
      const std::string shown =
          std::to_string(threads) + " threads, block rows " + std::to_string(block_rows);
      {
        Executor executor(threads);
        XlsxWriter w(files_, target());
        w.set_executor(&executor);
        if (block_rows) w.set_block_rows(block_rows);
        header(w);
        ASSERT_TRUE(w.set_rows(1, 2, kRows, [](size_t i, RowCells& cells) {
          for (int c = 1; c <= kGeneratedColumns; ++c)
            set_value(cells, c, generated(static_cast<int>(i), c));
        })) << shown;
        // Unpacked parts are compared here because set_rows() and set_cell() may cut the same XML
        // into different compressed blocks. The bytes of the file are compared only between thread
        // counts with equal block rows.
        EXPECT_EQ(save(w), by_cells) << shown;
      }
      EXPECT_EQ(testing::threads_settled_at(before), before) << shown;
      const std::string file = *env_.read_file(target());
      if (threads == 1) one_thread = file;
      EXPECT_TRUE(file == one_thread) << shown;
    }
  }
  const std::string& sheet = by_cells["xl/worksheets/sheet1.xml"];
  EXPECT_NE(sheet.find("<dimension ref=\"A1:J3001\"/>"), std::string::npos);
  // Row 2 is record 0: the empty date, a large negative number, NaN left out.
  expect_in_order(sheet, {"<row r=\"2\" ht=\"30\">", "<c r=\"D2\" s=\"1\" t=\"s\">",
                          "<c r=\"E2\"><v>-99999999999999999900000000000000</v></c>",
                          "<c r=\"F2\"><v>0</v></c><c r=\"H2\" s=\"1\"><v>", "</row><row r=\"3\""});
  const std::vector<std::string> strings = shared_strings(by_cells["xl/sharedStrings.xml"]);
  ASSERT_GT(strings.size(), 12u);
  // The ten headers take 0 to 9, so 10 is the first cell of record 0, with its leading blank and
  // \x01 gone.
  EXPECT_EQ(strings[10], "Ana &amp; &quot;Co&quot; &lt;SRL&gt; 'x' &#13;\n0");
}

// Whether row i (0 for row 2) of the mixed table below has no cell: a run
// long enough to leave whole blocks empty, and every tenth row.
bool empty_row(int i) { return (i >= 100 && i < 130) || i % 10 == 3; }

// The parts without the elements of rows that set_rows() wrote without cells
// (set_cell() writes no such row).
std::map<std::string, std::string> without_empty_rows(std::map<std::string, std::string> parts) {
  const std::string_view end = "\" ht=\"30\"></row>";
  std::string& sheet = parts["xl/worksheets/sheet1.xml"];
  // Finds the end of an empty row, goes back to its "<row " and erases both with the number
  // between them, as in <row r="5" ht="30"></row>. Each pass shortens the sheet, so the loop ends.
  for (size_t at; (at = sheet.find(end)) != std::string::npos;) {
    const size_t start = sheet.rfind("<row ", at);
    sheet.erase(start, at + end.size() - start);
  }
  return parts;
}

TEST_F(XlsxWriterTest, SetRowsNumbersTextsAcrossBlocksAndCallsAsSetCellDoes) {
  // Rows 2 to 301 and 312 to 601 through set_rows(), the ten between them
  // through set_cell(): texts first used in several blocks at once, in
  // set_cell() rows between the calls, and again in the second call.
  const int kRows = 600;
  const auto header = [](XlsxWriter& w, size_t block_size) {
    if (block_size) w.set_block_size(block_size);
    EXPECT_EQ(w.add_sheet("Sheet1"), 1);
    for (int c = 1; c <= kGeneratedColumns; ++c)
      w.set_cell(1, 1, c, Value{std::string(kHeaders[c - 1])});
  };
  const auto by_cell = [](XlsxWriter& w, int i) {
    if (empty_row(i)) return;
    for (int c = 1; c <= kGeneratedColumns; ++c) w.set_cell(1, i + 2, c, generated(i, c));
  };
  const RowSource fill = [](size_t index, RowCells& cells) {
    const int i = static_cast<int>(index);
    if (empty_row(i)) return;
    for (int c = 1; c <= kGeneratedColumns; ++c) set_value(cells, c, generated(i, c));
  };
  // Turns the indexes of the second call, which start at 0 again, into record numbers: index 0
  // with `by` 310 is record 310, in row 312. It refers to `fill`, which must live as long as the
  // returned function is used.
  const auto shift = [&fill](int by) {
    return [&fill, by](size_t index, RowCells& cells) { fill(index + by, cells); };
  };
  const int before = testing::threads_at_rest();
  for (size_t block_size : {size_t{0}, size_t{1024}}) {
    std::map<std::string, std::string> by_cells;
    {
      XlsxWriter w(files_, target());
      header(w, block_size);
      for (int i = 0; i < kRows; ++i) by_cell(w, i);
      by_cells = save(w);
    }
    ASSERT_EQ(by_cells.size(), 9u);
    // The strings part spans several blocks of the smaller size.
    ASSERT_GT(by_cells["xl/sharedStrings.xml"].size(), 100 * size_t{1024});
    // With one row per block an empty row is an empty block. With seven, the run from 100 to 129
    // covers three blocks entirely, 105 to 111, 112 to 118 and 119 to 125, and these must not
    // upset the numbering of texts after them.
    for (int block_rows : {1, 7}) {
      std::string one_thread;
      for (int threads : {1, 2, 8}) {
        const std::string shown = std::to_string(threads) + " threads, block rows " +
                                  std::to_string(block_rows) + ", block size " +
                                  std::to_string(block_size);
        {
          Executor executor(threads);
          XlsxWriter w(files_, target());
          w.set_executor(&executor);
          w.set_block_rows(block_rows);
          header(w, block_size);
          ASSERT_TRUE(w.set_rows(1, 2, 300, fill)) << shown;
          for (int i = 300; i < 310; ++i) by_cell(w, i);
          ASSERT_TRUE(w.set_rows(1, 312, kRows - 310, shift(310))) << shown;
          // Empty rows are removed on the set_rows() side only. The comparison of files below
          // still includes them.
          EXPECT_TRUE(without_empty_rows(save(w)) == by_cells) << shown;
        }
        EXPECT_EQ(testing::threads_settled_at(before), before) << shown;
        const std::string file = *env_.read_file(target());
        if (threads == 1) one_thread = file;
        EXPECT_TRUE(file == one_thread) << shown;
      }
    }
  }
}

TEST_F(XlsxWriterTest, SetRowsThatFailCloseTheWriterAndLeaveNothing) {
  struct Row {
    const char* name;
    int threads;
    int column;     // of row 1500's number, in place of 1, before its text in column 2
    bool throws;    // the row source runs out of memory in row 1500
    size_t budget;  // of the staging files
    StatusCode failure;
  } rows[] = {
      {"memory runs out in a row", 1, 1, true, SIZE_MAX, StatusCode::kSaveOutOfMemory},
      {"memory runs out in a row on a thread", 8, 1, true, SIZE_MAX, StatusCode::kSaveOutOfMemory},
      {"a column out of order", 8, 3, false, SIZE_MAX, StatusCode::kSaveFailed},
      {"a column beyond the sheet's", 2, 16385, false, SIZE_MAX, StatusCode::kSaveFailed},
      {"staging fails", 1, 1, false, 1000, StatusCode::kSaveTemporaryFolder},
      {"staging fails with threads", 8, 1, false, 1000, StatusCode::kSaveTemporaryFolder},
  };
  const int before = testing::threads_at_rest();
  for (const Row& row : rows) {
    env_.write_file(target(), "old contents");
    files_.folder = temp_.path();
    // Set again for each case, since the previous one may have spent it.
    files_.budget = row.budget;
    {
      Executor executor(row.threads);
      XlsxWriter w(files_, target());
      w.set_executor(&executor);
      w.set_block_rows(50);
      ASSERT_EQ(w.add_sheet("Sheet1"), 1) << row.name;
      const bool set = w.set_rows(1, 1, 3000, [&row](size_t i, RowCells& cells) {
        // The exception must not reach the caller: set_rows() returns false and the reason is
        // found in failure(), also when a worker ran the source.
        if (i == 1500 && row.throws) throw std::bad_alloc();
        cells.number(i == 1500 ? row.column : 1, Decimal(static_cast<int64_t>(i), 2));
        // Column 2 follows a number in column 1 normally; after column 3 it goes backwards, which
        // is the "out of order" case.
        cells.text(2, std::string(200, 'a' + static_cast<char>(i % 26)) + std::to_string(i));
      });
      EXPECT_FALSE(set) << row.name;
      EXPECT_EQ(w.failure().code(), row.failure) << row.name;
      const int workers = static_cast<int>(executor.workers());
      EXPECT_EQ(testing::threads_settled_at(before + workers), before + workers) << row.name;
      // A failed set_rows() closes the writer: further cells are refused and save() repeats the
      // first failure. The staging files are already gone while the writer still exists.
      EXPECT_FALSE(w.set_cell(1, 4000, 1, Value{std::string("x")})) << row.name;
      EXPECT_EQ(w.save().code(), row.failure) << row.name;
      EXPECT_EQ(temp_folder(), std::vector<std::string>{}) << row.name;
    }
    EXPECT_EQ(env_.read_file(target()), "old contents") << row.name;
    EXPECT_EQ(folder(), std::vector<std::string>{"facturi_mirun.xlsx"}) << row.name;
  }
}

TEST_F(XlsxWriterTest, SetRowsRefusesRowsBeforeTheLastAndBeyondTheLimit) {
  // The third argument lowers the row limit to 100.
  XlsxWriter w(files_, target(), 100);
  ASSERT_EQ(w.add_sheet("Sheet1"), 1);
  const RowSource fill = [](size_t i, RowCells& cells) {
    cells.integer(1, static_cast<int32_t>(i));
  };
  EXPECT_FALSE(w.set_rows(2, 1, 10, fill));
  EXPECT_TRUE(w.set_rows(1, 1, 10, fill));
  // Row 10 was written by the call before, so a block may start at row 11 at the earliest.
  EXPECT_FALSE(w.set_rows(1, 10, 10, fill));
  // 91 rows from row 11 would end at row 101. The call is refused as a whole and recorded in
  // failure(), but the writer stays open: the 90 rows that fit are accepted next, and the save
  // succeeds.
  EXPECT_FALSE(w.set_rows(1, 11, 91, fill));
  EXPECT_EQ(w.failure(), Status(StatusCode::kSaveTooManyRows, {.file = target(), .limit = 100}));
  EXPECT_TRUE(w.set_rows(1, 11, 90, fill));
  auto parts = save(w);
  EXPECT_NE(parts["xl/worksheets/sheet1.xml"].find(
                "<row r=\"100\" ht=\"30\"><c r=\"A100\"><v>89</v></c></row></sheetData>"),
            std::string::npos);
}

TEST_F(XlsxWriterTest, ReplacesAnExistingFile) {
  env_.write_file(target(), "old contents");
  auto w = invoice_writer();
  auto parts = save(*w);
  // Nine parts show that the archive is in place, as the old text would give an empty list.
  EXPECT_EQ(parts.size(), 9u);
  EXPECT_EQ(folder(), std::vector<std::string>{"facturi_mirun.xlsx"});
}

TEST_F(XlsxWriterTest, FailedSaveLeavesTheOldFileAndNothingElse) {
  struct Row {
    const char* name;
    std::string folder;  // where the writes fail
    bool refuse;
    size_t budget;
    std::set<std::string> fail;
  };
  const Row rows[] = {
      {"archive cannot be created", dir_.path(), true, SIZE_MAX, {}},
      {"disk full at the start of the archive", dir_.path(), false, 0, {}},
      {"disk full in the sheet of the archive", dir_.path(), false, 2000, {}},
      {"archive cannot be put in place", "", false, SIZE_MAX, {"rename_file"}},
      {"archive cannot be named beside the path", "", false, SIZE_MAX, {"link"}},
      {"archive cannot be flushed", "", false, SIZE_MAX, {"sync"}},
      {"no staging file", "", false, SIZE_MAX, {"create_temp_file"}},
      {"staging file cannot be created", temp_.path(), true, SIZE_MAX, {}},
      {"disk full while staging", temp_.path(), false, 5000, {}},
  };
  for (const Row& row : rows) {
    env_.write_file(target(), "old contents");
    // The faults are set before the writer exists, so that creating the staging files is affected
    // as well.
    env_.fail = row.fail;
    files_.folder = row.folder;
    files_.refuse = row.refuse;
    files_.budget = row.budget;
    {
      XlsxWriter w(files_, target());
      w.add_sheet("Sheet1");
      for (int r = 1; r <= 500; ++r) {
        for (int c = 1; c <= 22; ++c) w.set_cell(1, r, c, Value{std::to_string(r * c)});
      }
      EXPECT_FALSE(w.save().ok()) << row.name;
      // The injected failures end here, while the writer is still alive, so the empty temporary
      // folder is the work of the failed save and not of the destructor.
      env_.fail.clear();
      EXPECT_EQ(temp_folder(), std::vector<std::string>{}) << row.name;
    }
    EXPECT_EQ(env_.read_file(target()), "old contents") << row.name;
    EXPECT_EQ(folder(), std::vector<std::string>{"facturi_mirun.xlsx"}) << row.name;
  }
}

// POSIX only: files without a name and permission bits. On Windows the
// staged files always have hidden names (win_env_test.cc).
#ifndef _WIN32
TEST_F(XlsxWriterTest, StagesWithoutNamesAndFallsBackToHiddenNamesRemovedAfterwards) {
  {
    auto w = invoice_writer();
    for (int r = 2; r <= 3000; ++r) w->set_cell(1, r, 1, Value{std::to_string(r)});
    // Checked with the writer still filling its staging files: files without a name do not show up
    // in a listing, and nothing is created beside the target before the save.
    EXPECT_EQ(temp_folder(), std::vector<std::string>{});
    EXPECT_EQ(folder(), std::vector<std::string>{});
    EXPECT_TRUE(w->save().ok());
    EXPECT_EQ(temp_folder(), std::vector<std::string>{});
    EXPECT_EQ(folder(), std::vector<std::string>{"facturi_mirun.xlsx"});
  }
  // Where the file system has no unnamed files: hidden names, private to the
  // user, gone after the save and after a writer that never saved.
  std::unique_ptr<Env> named = new_posix_env(/*unnamed_files=*/false);
  WriterEnv files(*named, temp_.path());
  for (bool saves : {true, false}) {
    {
      XlsxWriter w(files, target());
      ASSERT_EQ(w.add_sheet("Sheet1"), 1);
      w.set_cell(1, 1, 1, Value{std::string("DENUMIRE")});
      const std::vector<std::string> staged = temp_folder();
      // One cell is enough to have both staging files, one for the rows and one for the shared
      // strings.
      ASSERT_EQ(staged.size(), 2u);
      for (const std::string& name : staged) {
        EXPECT_TRUE(name.starts_with(".tallevo.") && name.ends_with(".tmp")) << name;
        struct stat st;
        ASSERT_EQ(::stat(temp_.file(name).c_str(), &st), 0);
        // 0077 covers the permission bits of group and others: mode 0600 gives 0, while 0644 would
        // give 044.
        EXPECT_EQ(st.st_mode & 0077, 0u) << name;
      }
      if (saves) {
        EXPECT_TRUE(w.save().ok());
        EXPECT_EQ(temp_folder(), std::vector<std::string>{});
      }
    }
    // For the writer that never saved, its destructor has to remove the files.
    EXPECT_EQ(temp_folder(), std::vector<std::string>{}) << saves;
    // Holds for the unsaved round too, since the workbook from the start of the test is still
    // there.
    EXPECT_EQ(folder(), std::vector<std::string>{"facturi_mirun.xlsx"}) << saves;
  }
  EXPECT_EQ(unzip(target()).size(), 9u);
}
#endif

TEST_F(XlsxWriterTest, SaveIntoAMissingFolderFailsWithoutTraces) {
  const std::string path = dir_.file("missing/facturi_mirun.xlsx");
  XlsxWriter w(files_, path);
  ASSERT_EQ(w.add_sheet("Sheet1"), 1);
  w.set_cell(1, 1, 1, Value{std::string("DENUMIRE")});
  // The cells are staged in the temporary folder, so the missing folder is noticed only by save(),
  // which must not create it.
  EXPECT_EQ(w.save(), Status(StatusCode::kSaveFailed, {.file = path}));
  EXPECT_EQ(folder(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tallevo
