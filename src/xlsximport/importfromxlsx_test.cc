#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <new>

#include "platform/testing/test_env.h"
#include "platform/text/text.h"
#include "platform/zip/zip_archive.h"
#include "platform/zip/zip_testing.h"
#include "xlsximport/xlsximport.h"

namespace tallevo {
namespace {

using testing::FaultyEnv;
using testing::patch_zip;
using testing::RecordedBox;
using testing::RecordingDialogs;
using testing::ScratchDir;
using testing::zip_entry_span;
using testing::ZipField;

// A FaultyEnv that records where the workbook is read and runs out of
// memory on reads that start within a span of it.
class ImportEnv : public FaultyEnv {
 public:
  using FaultyEnv::FaultyEnv;
  std::unique_ptr<ReadableFile> open_readable(const std::string& p) override {
    std::unique_ptr<ReadableFile> file = FaultyEnv::open_readable(p);
    return file ? std::make_unique<Watched>(std::move(file), *this) : nullptr;
  }
  std::vector<uint64_t> reads;  // the offset of every read
  std::function<void()> on_read;
  std::pair<uint64_t, uint64_t> out_of_memory = {0, 0};

 private:
  class Watched : public ReadableFile {
   public:
    Watched(std::unique_ptr<ReadableFile> file, ImportEnv& env)
        : file_(std::move(file)), env_(env) {}
    bool read_at(uint64_t offset, size_t n, std::string& out) override {
      env_.reads.push_back(offset);
      if (env_.on_read) env_.on_read();
      if (offset >= env_.out_of_memory.first && offset < env_.out_of_memory.second)
        throw std::bad_alloc();
      return file_->read_at(offset, n, out);
    }
    uint64_t size() const override { return file_->size(); }

   private:
    std::unique_ptr<ReadableFile> file_;
    ImportEnv& env_;
  };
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
  ImportTest() : real_(new_system_env()), env_(*real_) {
    env_.temp = dir_.file("tmp");
    EXPECT_TRUE(std::filesystem::create_directory(env_.temp));
    book_ = Write("book.xlsx", book_entries());
    settings_.default_folder = program_.path();
    before_ = settings_;
  }

  std::string Write(const std::string& name, const std::vector<ZipEntry>& entries) {
    std::optional<std::string> bytes = make_zip(entries);
    EXPECT_TRUE(bytes);
    return dir_.write(name, bytes.value_or(""));
  }

  // importfromxlsx as its callers run it: the request that the arguments
  // make, within `limits`, with generated names from the run's generator
  // and the save dialog of the recording dialogs; then the notices and the
  // error shown as boxes. A result in memory is kept by its name. Returns
  // the result's name, or empty text after the boxes of the failure.
  std::string Import(const ImportfromxlsxArguments& arguments,
                     const ZipLimits& limits = ZipLimits()) {
    ImportRequest request = request_from_arguments(arguments);
    request.limits = limits;
    request.generate_name = [this] { return names_.next(); };
    request.choose_file = [this](const FileDialogRequest& d) { return dialogs_.save_file(d); };
    std::vector<Status> notices;
    Result<ImportedTable> imported = import_xlsx(env_, settings_, request, notices);
    for (const Status& notice : notices) show(dialogs_, import_message(notice));
    if (!imported.ok()) {
      show(dialogs_, import_message(imported.status()));
      return "";
    }
    if (imported->table) results_.insert_or_assign(imported->name, std::move(*imported->table));
    return imported->name;
  }

  // The in-memory result of that name, or nullptr.
  const Table* Find(const std::string& result) const {
    auto it = results_.find(result);
    return it == results_.end() ? nullptr : &it->second;
  }

  // Column names and the rows of the in-memory result, as text.
  std::string Describe(const std::string& result) {
    const Table* t = Find(result);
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

  // What every call leaves: the settings as they were, nothing in the
  // temporary folder.
  void ExpectRestored() {
    EXPECT_EQ(settings_, before_);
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
  ScratchDir program_;  // the default folder
  std::unique_ptr<Env> real_;
  ImportEnv env_;
  RecordingDialogs dialogs_;
  TableNames names_{1};
  std::map<std::string, Table> results_;  // the in-memory results by name
  Settings settings_;
  Settings before_;
  std::string book_;
};

// The request as text: path | start | sheet | in memory | sparse | header |
// table name, the sheet "#N" when it is a number.
std::string request_text(const ImportRequest& r) {
  const std::string sheet = std::holds_alternative<double>(r.sheet)
                                ? "#" + display_text(Value(std::get<double>(r.sheet)))
                                : std::get<std::string>(r.sheet);
  return r.path + "|" + std::to_string(r.start_row) + "|" + sheet + "|" +
         (r.in_memory ? "T" : "F") + "|" + (r.sparse ? "T" : "F") + "|" + std::to_string(r.header) +
         "|" + r.table_name;
}

TEST(RequestFromArgumentsTest, OmittedAndWrongKindsTakeTheDefaults) {
  const double nan = std::nan("");
  struct Row {
    ImportfromxlsxArguments arguments;
    std::string want;
  } rows[] = {
      {{}, "|1||F|F|0|"},
      {{"/x/F.xlsx", 2.0, "sheet 1", true, true, 1.0, "facturitemp"},
       "/x/F.xlsx|2|sheet 1|T|T|1|facturitemp"},
      // A path that is no text names no file.
      {{3.0}, "|1||F|F|0|"},
      {{true}, "|1||F|F|0|"},
      // Rows: a fraction reaches the next row; text, logicals and NaN take
      // the default; held within the range of int.
      {{"a", 1.5, {}, {}, {}, 2.25}, "a|2||F|F|3|"},
      {{"a", "2", {}, {}, {}, "1"}, "a|1||F|F|0|"},
      {{"a", true, {}, {}, {}, false}, "a|1||F|F|0|"},
      {{"a", nan, {}, {}, {}, nan}, "a|1||F|F|0|"},
      {{"a", -0.5, {}, {}, {}, -1.0}, "a|0||F|F|-1|"},
      {{"a", 1e12, {}, {}, {}, -1e12}, "a|1000000000||F|F|-1000000000|"},
      // The header rule is the import's: a header at the start row stays.
      {{"a", 2.0, {}, {}, {}, 5.0}, "a|2||F|F|5|"},
      // A sheet by number or name; any other kind is the first sheet part.
      {{"a", {}, 2.0}, "a|1|#2|F|F|0|"},
      {{"a", {}, 7.5}, "a|1|#7.5|F|F|0|"},
      {{"a", {}, " alta "}, "a|1| alta |F|F|0|"},
      {{"a", {}, true}, "a|1||F|F|0|"},
      // The flags are logicals; text or numbers leave them off.
      {{"a", {}, {}, "true", 1.0}, "a|1||F|F|0|"},
      {{"a", {}, {}, true, false}, "a|1||T|F|0|"},
      {{"a", {}, {}, false, true}, "a|1||F|T|0|"},
      // A table name that is no text is empty.
      {{"a", {}, {}, {}, {}, {}, 7.0}, "a|1||F|F|0|"},
      {{"a", {}, {}, {}, {}, {}, "?"}, "a|1||F|F|0|?"},
  };
  const ImportRequest defaults;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const ImportRequest request = request_from_arguments(rows[i].arguments);
    EXPECT_EQ(request_text(request), rows[i].want) << "row " << i;
    // What the arguments do not carry keeps its default.
    EXPECT_EQ(request.executor, defaults.executor) << "row " << i;
    EXPECT_EQ(request.row_piece_size, defaults.row_piece_size) << "row " << i;
    EXPECT_EQ(request.limits.max_entry_size, defaults.limits.max_entry_size) << "row " << i;
    EXPECT_FALSE(request.generate_name) << "row " << i;
    EXPECT_FALSE(request.choose_file) << "row " << i;
  }
}

TEST_F(ImportTest, ArgumentsTakeTheirDefaults) {
  struct Row {
    Arg start, sheet, sparse, header;
    std::string want;
  } rows[] = {
      {{}, {}, {}, {}, "MFIELD1 MFIELD2 | NUME SUMA| Ana 5| Bob 7"},
      {2.0, "sheet 1", false, 1.0, "NUME SUMA | Ana 5| Bob 7"},
      {"2", {}, {}, 1.0, "MFIELD1 MFIELD2 | NUME SUMA| Ana 5| Bob 7"},  // start 1 beats header 1
      {2.0, {}, {}, "1", "MFIELD1 MFIELD2 | Ana 5| Bob 7"},
      {2.0, {}, {}, 2.0, "MFIELD1 MFIELD2 | Ana 5| Bob 7"},  // header = start: none
      {2.0, {}, {}, 5.0, "MFIELD1 MFIELD2 | Ana 5| Bob 7"},
      {1.5, {}, {}, 1.0, "NUME SUMA | Ana 5| Bob 7"},
      {3.0, {}, {}, 1.0, "NUME SUMA | Bob 7"},
      {{}, true, {}, {}, "MFIELD1 MFIELD2 | NUME SUMA| Ana 5| Bob 7"},
      {2.0, 2.0, {}, 1.0, "ALTA | x"},
      {2.0, " alta ", {}, 1.0, "ALTA | x"},
      {2.0, 4.0, {}, 1.0, "NUME SUMA C | Ana 9 "},     // dense: cells in their order
      {2.0, 4.0, "yes", 1.0, "NUME SUMA C | Ana 9 "},  // a wrong kind is false
      {2.0, 4.0, true, 1.0, "NUME SUMA C | Ana  9"},   // sparse: by reference
  };
  int i = 0;
  for (const Row& row : rows) {
    std::string result = Import(
        {book_, row.start, row.sheet, true, row.sparse, row.header, "rez" + std::to_string(i)});
    EXPECT_EQ(result, "rez" + std::to_string(i)) << "row " << i;
    EXPECT_EQ(Describe(result), row.want) << "row " << i;
    EXPECT_EQ(Boxes(), std::vector<std::string>{}) << "row " << i;
    ExpectRestored();
    results_.erase(result);
    ++i;
  }
}

TEST_F(ImportTest, ResultNameAndTableFile) {
  // A table name of another kind counts as empty: a generated name.
  std::string result = Import({book_, 2.0, {}, true, false, 1.0, 7.0});
  ASSERT_EQ(result.size(), 10u);
  EXPECT_EQ(result[0], '_');
  EXPECT_EQ(Describe(result), "NUME SUMA | Ana 5| Bob 7");
  ExpectRestored();
  results_.erase(result);

  // Without the to-cursor flag (omitted or not logical) the result is a
  // table file, by default beside the workbook.
  for (const Arg& cursor : {Arg(), Arg("true")}) {
    result = Import({book_, 2.0, {}, cursor, false, 1.0});
    EXPECT_EQ(result, dir_.file("book.DBF"));
    EXPECT_TRUE(real_->file_exists(result)) << result;
    ExpectRestored();
    EXPECT_TRUE(real_->remove_file(result));
  }
  // A table file named without a folder goes to the default folder.
  result = Import({book_, 2.0, {}, false, false, 1.0, "rezultat"});
  EXPECT_EQ(result, "rezultat.DBF");
  EXPECT_EQ(real_->list_dir(settings_.default_folder), std::vector<std::string>{"rezultat.DBF"});
  ExpectRestored();
}

TEST_F(ImportTest, TheWorkbookIsFoundWhateverTheCaseOfItsExtension) {
  std::string upper = Write("FACTURI.XLSX", book_entries());
  for (const std::string& path : {dir_.file("book.xls"), dir_.file("book"), dir_.file("book.XLSX"),
                                  upper, dir_.file("FACTURI.xls"), dir_.file("FACTURI.xlsx")}) {
    std::string result = Import({path, 2.0, "Sheet 1", true, true, 1.0, "facturitemp"});
    EXPECT_EQ(result, "facturitemp") << path;
    EXPECT_EQ(Describe(result), "NUME SUMA | Ana 5| Bob 7") << path;
    results_.erase(result);
  }
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

TEST_F(ImportTest, NothingToImport) {
  dir_.write("nofile.txt", "x");
  for (const Arg& path :
       {Arg(), Arg(3.0), Arg(true), Arg(""),
        Arg(dir_.file("nofile.txt")), Arg(dir_.file("facturi.xlsx")),
        Arg(dir_.path())}) {
    EXPECT_EQ(Import({path, 2.0}), "");
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Eroare: Nimic de importat"});
    ExpectRestored();
    dialogs_.boxes.clear();
  }
}

TEST_F(ImportTest, AFileThatIsNoArchive) {
  std::string path = dir_.write("bad.xlsx", "this is not a zip archive");
  EXPECT_EQ(Import({path, 2.0, "sheet 1", true, true, 1.0, "t"}), "");
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Error: Eroare la deschiderea workbook.xml",
                                               "Error: Foaie inexistenta\r\n"
                                               "Foaia cautata: \"sheet 1\""}));
  ExpectRestored();
}

TEST_F(ImportTest, FailingStagesRestore) {
  struct Row {
    std::string label;
    Arg sheet;
    std::vector<std::string> boxes;
  } rows[] = {
      {"no such sheet", "nu", {"Error: Foaie inexistenta\r\nFoaia cautata: \"nu\""}},
      {"sheet number 0", 0.0, {"Error: Foaie inexistenta\r\nFoaia cautata: numarul 0"}},
      {"sheet number 7.5", 7.5, {"Error: Foaie inexistenta\r\nFoaia cautata: numarul 7.5"}},
      {"empty sheet", 3.0, {"Eroare: Nimic de importat"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Import({book_, 2.0, row.sheet, true, true, 1.0, "t"}), "") << row.label;
    EXPECT_EQ(Boxes(), row.boxes) << row.label;
    ExpectRestored();
    dialogs_.boxes.clear();
  }
}

// Every part that the import reads is read whole and verified: one whose
// checksum or size is wrong fails the import, which then writes nothing, so
// that a table file written before stays as it was.
TEST_F(ImportTest, APartThatFailsItsCheckFailsTheImport) {
  struct Row {
    std::string entry;
    ZipField field;
    std::vector<std::string> boxes;
  } rows[] = {
      {"xl/workbook.xml",
       ZipField::kCrc,
       {"Error: Eroare la deschiderea workbook.xml",
        "Error: Foaie inexistenta\r\nFoaia cautata: prima foaie"}},
      {"xl/sharedStrings.xml", ZipField::kCrc, {"Error: Eroare la deschiderea sharedStrings.xml"}},
      {"xl/sharedStrings.xml", ZipField::kSize, {"Error: Eroare la deschiderea sharedStrings.xml"}},
      {"xl/styles.xml", ZipField::kCrc, {"Error: Eroare la deschiderea styles.xml"}},
      {"xl/worksheets/sheet1.xml", ZipField::kCrc, {"Error: Eroare la deschiderea sheet1.xml"}},
      {"xl/worksheets/sheet1.xml", ZipField::kSize, {"Error: Eroare la deschiderea sheet1.xml"}},
  };
  const std::string good = make_zip(book_entries()).value_or("");
  for (const Row& row : rows) {
    const uint32_t value = row.field == ZipField::kCrc ? 0xDEADBEEF : 3;
    const std::string path = dir_.write("bad.xlsx", patch_zip(good, row.entry, row.field, value));
    const std::string old_file = dir_.write("bad.DBF", "old table");
    for (bool cursor : {true, false}) {
      EXPECT_EQ(Import({path, 2.0, {}, cursor, true, 1.0}), "") << row.entry;
      EXPECT_EQ(Boxes(), row.boxes) << row.entry << " " << cursor;
      ExpectRestored();
      dialogs_.boxes.clear();
    }
    EXPECT_EQ(real_->read_file(old_file), "old table") << row.entry;
    EXPECT_EQ(real_->list_dir(dir_.path()),
              (std::vector<std::string>{"bad.DBF", "bad.xlsx", "book.xlsx", "tmp"}));
  }
}

// A part that unpacks to more than the limits allow is refused before it is
// inflated whole, while honest parts of the same size pass; reading in
// small pieces gives the same table.
TEST_F(ImportTest, PartsAreUnpackedWithinTheLimits) {
  ZipLimits low;  // every part within the ratio check
  low.max_entry_size = 4000;
  low.ratio_from = 100;
  low.max_ratio = 100;
  low.chunk_size = 7;
  ZipLimits ratio = low;
  ratio.max_entry_size = 1 << 20;
  ratio.ratio_from = 1000;
  std::vector<ZipEntry> padded = book_entries();  // sheet 1 with a long run of blanks
  padded[4].data.insert(padded[4].data.find("</sheetData>"), 200000, ' ');
  std::vector<ZipEntry> long_strings = book_entries();
  std::string items;
  for (int i = 0; items.size() < 5000; ++i)
    items += "<si><t>" + std::to_string(i * 7919) + "</t></si>";
  long_strings[3].data.insert(long_strings[3].data.find("</sst>"), items);
  const std::string lying =
      patch_zip(make_zip(long_strings).value_or(""), "xl/sharedStrings.xml", ZipField::kSize, 100);
  struct Row {
    std::string label, bytes;
    ZipLimits limits;
    std::vector<std::string> boxes;
  } rows[] = {
      {"honest", make_zip(book_entries()).value_or(""), low, {}},
      {"past the ratio",
       make_zip(padded).value_or(""),
       ratio,
       {"Error: Fisierul sheet1.xml din arhiva este prea mare"}},
      {"declared past the cap",
       make_zip(long_strings).value_or(""),
       low,
       {"Error: Fisierul sharedStrings.xml din arhiva este prea mare"}},
      {"inflates past the cap",
       lying,
       low,
       {"Error: Fisierul sharedStrings.xml din arhiva este prea mare"}},
  };
  for (const Row& row : rows) {
    const std::string path = dir_.write("lim.xlsx", row.bytes);
    const std::string old_file = dir_.write("lim.DBF", "old table");
    std::string result = Import({path, 2.0, {}, false, true, 1.0}, row.limits);
    EXPECT_EQ(Boxes(), row.boxes) << row.label;
    EXPECT_EQ(result.empty(), !row.boxes.empty()) << row.label;
    if (row.boxes.empty()) {
      EXPECT_EQ(Import({path, 2.0, {}, true, true, 1.0, "t"}, row.limits), "t");
      EXPECT_TRUE(real_->remove_file(result));
      EXPECT_EQ(Describe("t"), "NUME SUMA | Ana 5| Bob 7");
      results_.erase("t");
    } else {
      EXPECT_EQ(real_->read_file(old_file), "old table") << row.label;
    }
    ExpectRestored();
    dialogs_.boxes.clear();
  }
}

TEST_F(ImportTest, WithoutSharedStringsOrStyles) {
  std::vector<ZipEntry> entries;
  for (ZipEntry& e : book_entries())
    if (e.name != "xl/sharedStrings.xml" && e.name != "xl/styles.xml") entries.push_back(e);
  std::string path = Write("bare.xlsx", entries);
  // Cells that refer to shared strings then keep their index as text.
  std::string result = Import({path, 2.0, {}, true, true, 1.0, "t"});
  EXPECT_EQ(Describe(result), "_0 _1 | 2 5| 3 7");
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  ExpectRestored();
}

// Only the parts that the import uses are inflated: the other sheets and
// parts of the workbook are never read, whatever the operating system.
TEST_F(ImportTest, OnlyTheUsedPartsAreInflated) {
  // A large first entry takes libzip's first read, of the directory at the
  // archive's end with what lies before it.
  std::string thumbnail;
  for (uint32_t x = 3; thumbnail.size() < 100000; x = x * 1103515245 + 12345)
    thumbnail += static_cast<char>(x >> 16);
  std::vector<ZipEntry> entries = {{"docProps/thumbnail.jpeg", thumbnail}};
  for (const ZipEntry& e : book_entries()) entries.push_back(e);
  entries.push_back({"xl/media/image1.png", std::string(5000, 'p')});
  const std::string bytes = make_zip(entries).value_or("");
  const std::string path = dir_.write("parts.xlsx", bytes);
  env_.on_read = [&] { EXPECT_EQ(settings_, before_); };  // not even for the length of the call
  std::string result = Import({path, 2.0, "alta", true, true, 1.0, "t"});
  EXPECT_EQ(Describe(result), "ALTA | x");
  auto read_in = [&](const std::string& entry) {
    auto [first, end] = zip_entry_span(bytes, entry);
    EXPECT_LT(first, end) << entry;
    return std::any_of(env_.reads.begin(), env_.reads.end(),
                       [&](uint64_t at) { return at >= first && at < end; });
  };
  for (const char* used :
       {"xl/workbook.xml", "xl/styles.xml", "xl/sharedStrings.xml", "xl/worksheets/sheet2.xml"})
    EXPECT_TRUE(read_in(used)) << used;
  for (const char* unused :
       {"[Content_Types].xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet3.xml",
        "xl/worksheets/sheet4.xml", "xl/media/image1.png"})
    EXPECT_FALSE(read_in(unused)) << unused;
  ExpectRestored();
  results_.erase(result);
}

// The parts are read straight from the archive: the import makes, writes
// and removes nothing, and needs no temporary folder.
TEST_F(ImportTest, NoTemporaryFolderIsNeeded) {
  for (const std::string& temp : {dir_.file("missing"), dir_.write("a-file", "")}) {
    env_.temp = temp;
    env_.fail = {"write_file", "remove_file", "rename_file", "create_temp_file"};
    std::string result = Import({book_, 2.0, "sheet 1", true, true, 1.0, "t"});
    EXPECT_EQ(result, "t") << temp;
    EXPECT_EQ(Describe(result), "NUME SUMA | Ana 5| Bob 7") << temp;
    EXPECT_EQ(Boxes(), std::vector<std::string>{}) << temp;
    results_.erase(result);
  }
  EXPECT_EQ(real_->list_dir(dir_.path()), (std::vector<std::string>{"a-file", "book.xlsx", "tmp"}));
  EXPECT_EQ(real_->list_dir(dir_.file("tmp")), std::vector<std::string>{});
}

// Of entries whose names differ only in case the first is the part; names
// that reach a part's place by another path, or leave the package, are not
// parts.
TEST_F(ImportTest, PartsAreFoundByTheirExactNames) {
  const std::string wrong = "<workbook><sheets><sheet name=\"Rau\"/></sheets></workbook>";
  std::vector<ZipEntry> entries;
  for (const char* hostile :
       {"../xl/workbook.xml", "/xl/workbook.xml", "C:xl/workbook.xml", "xl\\workbook.xml",
        "xl/worksheets/../workbook.xml", "xl/./workbook.xml", "xl/C:workbook.xml",
        "xl/workbook.xml/", "xl/worksheets/../../xl/workbook.xml"})
    entries.push_back({hostile, wrong});
  for (const char* hostile :
       {"xl\\worksheets\\sheet1.xml", "xl/worksheets/sub/sheet1.xml",
        "xl/worksheets/_rels/../sheet1.xml", "xl/worksheets/sheet1.xml/../sheet1.xml"})
    entries.push_back({hostile, "<worksheet/>"});
  entries.push_back(
      {"XL/Workbook.XML", "<workbook><sheets><sheet name=\"Bun\"/></sheets></workbook>"});
  entries.push_back({"xl/workbook.xml", wrong});
  for (const ZipEntry& e : book_entries())
    if (e.name != "xl/workbook.xml") entries.push_back(e);
  const std::string path = Write("names.xlsx", entries);
  EXPECT_EQ(Import({path, 2.0, "rau", true, true, 1.0, "t"}), "");
  EXPECT_EQ(Boxes(),
            std::vector<std::string>{"Error: Foaie inexistenta\r\nFoaia cautata: \"rau\""});
  dialogs_.boxes.clear();
  std::string result = Import({path, 2.0, "bun", true, true, 1.0, "t"});
  EXPECT_EQ(Describe(result), "NUME SUMA | Ana 5| Bob 7");
  ExpectRestored();
}

// Memory that runs out while the workbook is read stops the import with a
// message naming what was being read, and leaves nothing behind.
TEST_F(ImportTest, RunningOutOfMemoryIsReported) {
  const std::string bytes = make_zip(book_entries()).value_or("");
  const std::string path = dir_.write("mem.xlsx", bytes);
  struct Row {
    std::pair<uint64_t, uint64_t> span;
    std::string box;
  } rows[] = {
      {zip_entry_span(bytes, "xl/worksheets/sheet1.xml"),
       "Error: Memorie insuficienta\r\nsheet1.xml"},
      {zip_entry_span(bytes, "xl/sharedStrings.xml"),
       "Error: Memorie insuficienta\r\nsharedStrings.xml"},
      // The directory, at the end of a workbook this small, is read with its first read.
      {{0, 1}, "Error: Memorie insuficienta\r\n" + path},
  };
  for (const Row& row : rows) {
    env_.out_of_memory = row.span;
    for (bool cursor : {true, false}) {
      EXPECT_EQ(Import({path, 2.0, {}, cursor, true, 1.0, cursor ? "t" : ""}), "");
      EXPECT_EQ(Boxes(), std::vector<std::string>{row.box}) << cursor;
      ExpectRestored();
      dialogs_.boxes.clear();
    }
    EXPECT_EQ(real_->list_dir(dir_.path()),
              (std::vector<std::string>{"book.xlsx", "mem.xlsx", "tmp"}));
  }
}

// The typed request: the table comes back as a value, errors as values,
// and nothing is shown.
class ImportXlsxTest : public ImportTest {
 protected:
  ImportRequest Request(const std::string& path) {
    ImportRequest request;
    request.path = path;
    request.start_row = 2;
    request.in_memory = true;
    request.sparse = true;
    request.header = 1;
    return request;
  }
  // The table of a successful import as Describe() shows it; the error's
  // code and context otherwise.
  std::string Run(const ImportRequest& request) {
    notices_.clear();
    Result<ImportedTable> imported = import_xlsx(env_, settings_, request, notices_);
    EXPECT_EQ(dialogs_.boxes.size(), 0u);
    if (!imported.ok()) return to_string(imported.status());
    if (!imported->table) return "file " + imported->name;
    EXPECT_EQ(imported->table->name(), imported->name);
    results_.insert_or_assign(imported->name, std::move(*imported->table));
    std::string out = Describe(imported->name);
    results_.erase(imported->name);
    return out;
  }
  std::vector<Status> notices_;
};

TEST_F(ImportXlsxTest, TheTableIsAValue) {
  ImportRequest request = Request(book_);
  request.table_name = "facturitemp";
  EXPECT_EQ(Run(request), "NUME SUMA | Ana 5| Bob 7");
  request.sheet = 2.0;
  EXPECT_EQ(Run(request), "ALTA | x");
  request.sheet = " alta ";
  request.sparse = false;
  EXPECT_EQ(Run(request), "ALTA | x");
  request.start_row = 1;  // the header row at the start row counts as none
  EXPECT_EQ(Run(request), "MFIELD1 | ALTA| x");
  EXPECT_TRUE(notices_.empty());

  // A name to generate comes from the request, or is "_" and nine characters.
  request = Request(book_);
  Result<ImportedTable> imported = import_xlsx(env_, settings_, request, notices_);
  ASSERT_TRUE(imported.ok());
  EXPECT_EQ(imported->name.size(), 10u);
  EXPECT_EQ(imported->name[0], '_');
  request.generate_name = [] { return std::string("_GENERATED"); };
  imported = import_xlsx(env_, settings_, request, notices_);
  ASSERT_TRUE(imported.ok());
  EXPECT_EQ(imported->name, "_GENERATED");
  ExpectRestored();
}

TEST_F(ImportXlsxTest, ATableFileGivesItsPath) {
  ImportRequest request = Request(book_);
  request.in_memory = false;
  EXPECT_EQ(Run(request), "file " + dir_.file("book.DBF"));
  EXPECT_TRUE(real_->remove_file(dir_.file("book.DBF")));
  // "?" asks the request's chooser, proposing the default.
  request.table_name = "?";
  std::vector<std::string> proposed;
  request.choose_file = [&](const FileDialogRequest& dialog) {
    proposed.push_back(dialog.default_path);
    return "ales";
  };
  EXPECT_EQ(Run(request), "file ales.DBF");
  EXPECT_EQ(proposed, std::vector<std::string>{dir_.file("book.DBF")});
  EXPECT_EQ(real_->list_dir(settings_.default_folder), std::vector<std::string>{"ales.DBF"});
}

TEST_F(ImportXlsxTest, ErrorsAreValuesInTheirOrder) {
  const std::string no_archive = dir_.write("bad.xlsx", "this is not a zip archive");
  struct Row {
    std::string path;
    std::variant<std::string, double> sheet;
    std::string error;
    std::vector<std::string> notices;
  } rows[] = {
      {dir_.file("lipsa.xlsx"), "", "kImportNothing()", {}},
      {"", "", "kImportNothing()", {}},
      {book_, " Nu ", "kImportSheetMissing(part=\" Nu \")", {}},
      {book_, 3.0, "kImportNothing()", {}},
      {no_archive, "", "kImportSheetMissing()", {"kPartMissing(part=\"workbook.xml\")"}},
  };
  for (const Row& row : rows) {
    ImportRequest request = Request(row.path);
    request.sheet = row.sheet;
    EXPECT_EQ(Run(request), row.error) << row.path;
    std::vector<std::string> notices;
    for (const Status& n : notices_) notices.push_back(to_string(n));
    EXPECT_EQ(notices, row.notices) << row.path;
    ExpectRestored();
  }
}

// Parts inflated on threads of their own give the same tables and the same
// errors, whatever fails; no thread outlives the call.
TEST_F(ImportXlsxTest, ThreadsGiveTheSameResults) {
  const int at_rest = testing::threads_at_rest();
  const std::string good = make_zip(book_entries()).value_or("");
  struct Row {
    std::string label, bytes, want;
    uint64_t out_of_memory_at = UINT64_MAX;
  } rows[] = {
      {"whole", good, "NUME SUMA | Ana 5| Bob 7"},
      {"damaged sheet", patch_zip(good, "xl/worksheets/sheet1.xml", ZipField::kCrc, 0xDEADBEEF),
       "kPartDamaged(part=\"sheet1.xml\")"},
      {"short strings", patch_zip(good, "xl/sharedStrings.xml", ZipField::kSize, 3),
       "kPartDamaged(part=\"sharedStrings.xml\")"},
      {"damaged workbook", patch_zip(good, "xl/workbook.xml", ZipField::kCrc, 1),
       "kImportSheetMissing() / kPartDamaged(part=\"workbook.xml\")"},
      {"no memory in the sheet", good, "kImportOutOfMemory(file=\"sheet1.xml\")",
       zip_entry_span(good, "xl/worksheets/sheet1.xml").first},
  };
  for (const Row& row : rows) {
    const std::string path = dir_.write("threads.xlsx", row.bytes);
    std::vector<std::string> results;
    for (int threads : {1, 2, 8}) {
      env_.out_of_memory = {row.out_of_memory_at, UINT64_MAX};
      ImportRequest request = Request(path);
      Executor executor(threads);
      request.executor = &executor;
      request.limits.chunk_size = 5;  // many pieces in flight
      std::string result = Run(request);
      for (const Status& n : notices_) result += " / " + to_string(n);
      results.push_back(result);
      const int workers = static_cast<int>(executor.workers());
      EXPECT_EQ(testing::threads_settled_at(at_rest + workers), at_rest + workers)
          << row.label << threads;
    }
    EXPECT_EQ(results[0], row.want) << row.label;
    EXPECT_EQ(results[1], results[0]) << row.label;
    EXPECT_EQ(results[2], results[0]) << row.label;
  }
  env_.out_of_memory = {0, 0};
  ExpectRestored();
}

// A sheet part that a sound archive holds whole (its checksum right) but
// that was cut off before the ends of its sheet data and its worksheet is
// damaged, as one with a wrong checksum is, wherever the cut lies: in the
// first pass over the rows or in the loader's, on one thread or on two.
TEST_F(ImportXlsxTest, ASheetPartCutOffBeforeItsEndIsDamaged) {
  std::vector<ZipEntry> entries = book_entries();
  std::string& sheet = entries[4].data;
  sheet = sheet_xml(
      "A1:B4",
      {text_cell("A1", 0) + text_cell("B1", 1), text_cell("A2", 2) + number_cell("B2", "5"),
       cell("A3", " t=\"inlineStr\"><is><t>Ia\u0219i</t></is>") + number_cell("B3", "6"),
       text_cell("A4", 3) + number_cell("B4", "7")});
  auto at = [&](const std::string& marker, size_t plus = 0) {
    const size_t found = sheet.find(marker);
    EXPECT_NE(found, std::string::npos) << marker;
    return found + plus;
  };
  struct Row {
    const char* label;
    size_t cut;
  } rows[] = {
      {"inside the header row", at("<row r=\"1\">", 10)},
      {"after a row", at("<row r=\"3\">")},
      {"inside a row", at("<row r=\"4\">", 11)},
      {"inside a cell", at("<v>7", 4)},
      {"inside a multi-byte character", at("\u0219", 1)},
      {"before </sheetData>", at("</sheetData>")},
      {"before </worksheet>", at("</worksheet>")},
      {"inside </worksheet>", at("</worksheet>", 11)},
  };
  const std::string whole = Run(Request(Write("whole.xlsx", entries)));
  ASSERT_EQ(whole.find("kPart"), std::string::npos) << whole;
  const std::string full = sheet;
  for (const Row& row : rows) {
    sheet = full.substr(0, row.cut);
    const std::string path = Write("cut.xlsx", entries);
    for (int threads : {1, 2}) {
      ImportRequest request = Request(path);
      Executor executor(threads);
      request.executor = &executor;
      EXPECT_EQ(Run(request), "kPartDamaged(part=\"sheet1.xml\")") << row.label << " " << threads;
      EXPECT_TRUE(notices_.empty()) << row.label;
    }
  }
  ExpectRestored();
}

// Serials count from the workbook's date system, for dates in a date
// column, in a text column and in the header.
TEST_F(ImportXlsxTest, DatesFollowTheWorkbooksDateSystem) {
  std::vector<ZipEntry> entries = book_entries();
  entries[2].data =
      "<styleSheet><cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/>"
      "</cellXfs></styleSheet>";
  auto dated = [](const std::string& ref, const std::string& serial) {
    return cell(ref, " s=\"1\"><v>" + serial + "</v>");
  };
  entries[4].data =
      sheet_xml("A1:C3", {text_cell("A1", 0) + dated("B1", "46327") + text_cell("C1", 1),
                          dated("A2", "46327") + text_cell("B2", 5) + dated("C2", "46327.5"),
                          dated("A3", "46328") + dated("B3", "46327") + dated("C3", "46328.25")});
  const std::string in1904 =
      "NUME _20301102 SUMA | 02/11/2030 x 02/11/2030 12:00:00| 03/11/2030 02/11/2030 03/11/2030 "
      "06:00:00";
  const std::string in1900 =
      "NUME _20261101 SUMA | 01/11/2026 x 01/11/2026 12:00:00| 02/11/2026 01/11/2026 02/11/2026 "
      "06:00:00";
  struct Row {
    const char* properties;
    const std::string& want;
  } rows[] = {
      {"<workbookPr date1904=\"1\"/>", in1904},
      {"<workbookPr date1904=\"true\"/>", in1904},
      {"<workbookPr date1904=\"0\"/>", in1900},
      {"<workbookPr date1904=\"false\"/>", in1900},
      {"", in1900},
  };
  for (const Row& row : rows) {
    entries[1].data = std::string("<workbook>") + row.properties +
                      "<sheets><sheet name=\"Sheet 1\" sheetId=\"1\"/></sheets></workbook>";
    EXPECT_EQ(Run(Request(Write("dates.xlsx", entries))), row.want) << row.properties;
  }
}

// The loader reads the sheet in blocks of an inflated piece's size; pieces
// of exactly that size change hands whole, others are gathered. Both give
// the table that small pieces give, on one thread and on two.
TEST_F(ImportXlsxTest, PiecesOfTheLoadersBlockSizeGiveTheSameTable) {
  std::vector<ZipEntry> entries = book_entries();
  std::vector<std::string> rows = {text_cell("A1", 0) + text_cell("B1", 1)};
  for (int r = 2; r <= 12000; ++r) {
    const std::string n = std::to_string(r);
    rows.push_back(text_cell("A" + n, 2 + r % 2) + number_cell("B" + n, n + ".25"));
  }
  entries[4].data = sheet_xml("A1:B12000", rows);
  ASSERT_GT(entries[4].data.size(), size_t{4} << 16);
  const std::string path = dir_.write("long.xlsx", make_zip(entries).value_or(""));
  ImportRequest request = Request(path);
  request.limits.chunk_size = 4096;
  const std::string want = Run(request);
  ASSERT_NE(want.find("Bob 11999.25"), std::string::npos);
  for (size_t chunk : {size_t{65536}, size_t{65535}}) {
    for (int threads : {1, 2}) {
      request.limits.chunk_size = chunk;
      Executor executor(threads);
      request.executor = &executor;
      EXPECT_EQ(Run(request), want) << chunk << " " << threads;
    }
  }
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
    std::string result = Import({fixture(name), 2.0, 1.0, true, true, 1.0, "facturitemp"});
    ASSERT_EQ(result, "facturitemp") << name;
    EXPECT_EQ(Describe(result), want) << name;
    EXPECT_EQ(types_of(*Find(result)), "CCCDNL") << name;
    ExpectRestored();
    results_.erase(result);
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
      {"libreoffice_invoices.xlsx", 2.0, "COD NUMAR | x 7", "CI"},
      {"xlsxwriter_sheets.xlsx", "de la b3", "COD CANTITATE PRET | A1 3 2.5| B2 4 10", "CIN"},
      {"xlsxwriter_sheets.xlsx", 3.0,
       "MOMENT NOTA | 05/03/2024 14:30:15 dupa-amiaza| 06/03/2024 08:00:00 dimineata", "TC"},
  };
  for (const Row& row : rows) {
    std::string result = Import({fixture(row.file), 2.0, row.sheet, true, true, 1.0});
    ASSERT_FALSE(result.empty()) << row.file << " " << row.want;
    EXPECT_EQ(Describe(result), row.want) << row.file;
    EXPECT_EQ(types_of(*Find(result)), row.types) << row.file;
    results_.erase(result);
  }
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tallevo
