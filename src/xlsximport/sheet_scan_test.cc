/*
 * Checks the reading rules of a sheet part from the smallest up: column letters, serial dates and
 * leading numbers first, then the cells of one row, then rows taken from a part in blocks. The
 * number and cell tests pass strings straight in, while the row tests write a part to a scratch
 * directory and read it back through the platform's file interface, because block ends matter
 * there. Expected values follow from searching for fixed texts rather than parsing XML, so odd
 * markup has a defined result too. Views handed out by the cursor and the row reader are compared
 * or copied before the next call, which may invalidate them.
 */
#include "xlsximport/sheet_scan.h"

#include <gtest/gtest.h>

#include "platform/testing/test_env.h"

namespace tallevo::xlsximport {
namespace {

// The letters count in base 26 without a zero digit: ZZ is 26 * 26 + 26 = 702, so AAA follows as
// 703, and XFD is 24 * 676 + 6 * 26 + 4 = 16384. A reference without letters gives 0, which no
// real column has.
TEST(SheetScan, LetterNumbers) {
  struct Row {
    const char* reference;
    int number;
  } rows[] = {{"A1", 1},     {"Z9", 26},      {"AA10", 27}, {"AZ1", 52}, {"ZZ1", 702},
              {"AAA1", 703}, {"XFD1", 16384}, {"B3", 2},    {"", 0},     {"123", 0}};
  for (const Row& row : rows) EXPECT_EQ(letter_number(row.reference), row.number) << row.reference;
}

TEST(SheetScan, SerialDatesAndTimes) {
  struct Row {
    double serial;
    const char* date;
    const char* datetime;
    bool date1904 = false;
  } rows[] = {
      {0, "31/12/1899", "30/12/1899 00:00:00"},
      {1, "01/01/1900", "31/12/1899 00:00:00"},
      {59, "28/02/1900", "27/02/1900 00:00:00"},
      {60, "01/03/1900", "28/02/1900 00:00:00"},
      {61, "01/03/1900", "01/03/1900 00:00:00"},
      {45292, "01/01/2024", "01/01/2024 00:00:00"},
      {0.5, "31/12/1899", "30/12/1899 12:00:00"},
      {1.5, "01/01/1900", "31/12/1899 12:00:00"},
      {45292.75, "01/01/2024", "01/01/2024 18:00:00"},
      {45292.999999, "01/01/2024", "01/01/2024 23:59:59"},
      {1e300, "", ""},
      {-1e300, "", ""},
      // The 1904 date system counts from 1904-01-01, a leap year, with no
      // day that never was; its range ends where the 1900 system's does.
      {0, "01/01/1904", "01/01/1904 00:00:00", true},
      {59, "29/02/1904", "29/02/1904 00:00:00", true},
      {60, "01/03/1904", "01/03/1904 00:00:00", true},
      {46327, "02/11/2030", "02/11/2030 00:00:00", true},
      {46327.5, "02/11/2030", "02/11/2030 12:00:00", true},
      {-0.25, "31/12/1903", "31/12/1903 18:00:00", true},
      {2957003, "31/12/9999", "31/12/9999 00:00:00", true},
      {2957004, "", "", true},
      {-1e300, "", "", true},
  };
  for (const Row& row : rows) {
    // An empty date formats as an empty string, which is how the rows beyond the year 9999 are
    // matched.
    EXPECT_EQ(format_date(serial_date(row.serial, row.date1904)), row.date)
        << row.serial << " " << row.date1904;
    EXPECT_EQ(format_datetime(serial_datetime(row.serial, row.date1904)), row.datetime)
        << row.serial << " " << row.date1904;
  }
}

// A minus sign counts among the integer characters and a plus sign does not, so "-3" has 2 and
// "+4" has 1; ".5" counts the zero it implies. An "e" without digits after it is no exponent, so
// "1e" is the plain number 1. Exponents out of range give the largest double or 0 instead of
// infinity or an error.
TEST(SheetScan, LeadingNumbers) {
  struct Row {
    const char* text;
    double value;
    int integer_chars;
    bool plain;
  } rows[] = {
      {"12.5", 12.5, 2, true},
      {"-3", -3, 2, true},
      {" 7abc", 7, 1, true},
      {"abc", 0, 1, true},
      {"", 0, 1, true},
      {".5", 0.5, 1, true},
      {"+4", 4, 1, true},
      {"1E-5", 1e-5, 1, false},
      {"2.5e3", 2500, 1, false},
      {"1e", 1, 1, true},
      {"1e999", 1.7976931348623157e308, 1, false},
      {"1e-999", 0, 1, false},
      {"0.1234567890123456789", 0.1234567890123456789, 1, false},
  };
  for (const Row& row : rows) {
    LeadingNumber n = leading_number(row.text);
    // Compared exactly, not within a tolerance: the conversion must give the same double as the
    // compiler does for the literal, down to the last bit.
    EXPECT_EQ(n.value, row.value) << row.text;
    EXPECT_EQ(n.integer_chars, row.integer_chars) << row.text;
    EXPECT_EQ(n.plain, row.plain) << row.text;
  }
}

// Uncut, the text of A1 runs to the first "</c>", which belongs to B1, so A1 shows the value 5 and
// B1 is still given as a cell of its own afterwards.
TEST(SheetScan, CellsCutOrNot) {
  const std::string row = "<c r=\"A1\" s=\"1\"/><c r=\"B1\"><v>5</v></c><c r=\"C1\"/>";
  CellCursor whole(row, false);
  auto first = whole.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->reference(), "A1");
  EXPECT_EQ(first->v, "5");  // read together with the next cell's value
  auto second = whole.next();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->reference(), "B1");
  EXPECT_FALSE(whole.next());  // no "</c>" after the last single tag

  // Cut, A1 ends just before the "<c " of B1 and so has no value.
  CellCursor cut(row, true);
  first = cut.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->v, "");
  EXPECT_FALSE(first->has_value_element);
  second = cut.next();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->v, "5");
  // Cutting does not bring back C1: with no "</c>" after it the cells end there, in both modes.
  EXPECT_FALSE(cut.next());
}

TEST(SheetScan, InlineStringRuns) {
  const std::string row =
      "<c r=\"A1\" t=\"inlineStr\"><is><r><t>Bucure</t></r><r><rPr><b/></rPr>"
      "<t xml:space=\"preserve\">&#537;ti </t></r></is></c>";
  CellCursor cells(row, true);
  auto cell = cells.next();
  ASSERT_TRUE(cell);
  EXPECT_TRUE(cell->has_value_element);
  // The entity stays encoded and the trailing blank is kept; decoding is a later step.
  EXPECT_EQ(cell->value(), "Bucure&#537;ti ");
  EXPECT_EQ(join_runs("<r><t>a</t></r><rPh><t>b</t></rPh><t xml:space=\"preserve\"> c </t>"),
            "a c ");
  EXPECT_EQ(join_runs("<t>unclosed"), "");
  // A run written as "<t/>" must end at its own tag. Searching on for "</t>" from there would take
  // in the markup of the following runs.
  EXPECT_EQ(
      join_runs("<r><t>a</t></r><r><t/></r><r><t xml:space=\"preserve\"/></r><r><t>b</t></r>"),
      "ab");
}

// Phonetic runs are a reading guide, not the text: theirs are left out
// wherever they stand, however many there are.
TEST(SheetScan, PhoneticRunsAreNoPartOfTheText) {
  // The guide stands after, before and between the runs in turn. A single-tag "<rPh/>" ends
  // itself, so the run after it counts, while one that is never closed takes everything up to the
  // end of the item.
  struct Row {
    const char* item;
    const char* text;
  } rows[] = {
      {"<t>STR. BOGATĂ NR. 1</t><rPh sb=\"0\" eb=\"4\"><t>PHONETIC</t></rPh>"
       "<phoneticPr fontId=\"1\"/>",
       "STR. BOGATĂ NR. 1"},
      {"<rPh sb=\"0\" eb=\"1\"><t>x</t></rPh><t>a</t>", "a"},
      {"<r><t>a</t></r><rPh><t>x</t></rPh><r><t>b</t></r><rPh><t>y</t><t>z</t></rPh>"
       "<r><t>c</t></r>",
       "abc"},
      {"<r><t>a</t></r><rPh/><r><t>b</t></r>", "ab"},
      {"<t>a</t><rPh sb=\"0\"><t>x</t>", "a"},  // the rest lies in an unclosed one
      {"<t>a</t><rPh", "a"},
      {"<rPh><t>x</t></rPh>", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(join_runs(row.item), row.text) << row.item;
}

// Cells are read by fixed texts wherever they stand in a cell, whether the
// cursor reads the start tag attribute by attribute or searches the text:
// attribute names that end in t, s or r, a value holding "=", a formula
// or a value holding the texts, blanks other than spaces.
TEST(SheetScan, CellFormsReadByTheirTexts) {
  // The first match wins, even inside another attribute: xr="Q5" supplies the reference. In x="s="
  // s="1" the text s=" is first met within the value of x, so the style reads as " s=", which is
  // no index, and the cell is a number and not a date. t="b" found anywhere, even in the value,
  // outranks t="str".
  struct Row {
    std::string cell, ref, v;
    CellKind kind;
    bool has_value_element = true;
  } rows[] = {
      {"<c r=\"A1\" s=\"1\" t=\"s\"><v>3</v></c>", "A1", "3", CellKind::kSharedString},
      {"<c r=\"A1\" xt=\"b\"><v>1</v></c>", "A1", "1", CellKind::kBoolean},
      {"<c cs=\"1\" r=\"A1\"><v>45292</v></c>", "A1", "45292", CellKind::kDate},
      {"<c r=\"A1\" x=\"s=\" s=\"1\"><v>7</v></c>", "A1", "7", CellKind::kNumber},
      {"<c xr=\"Q5\" r=\"A1\"><v>7</v></c>", "Q5", "7", CellKind::kNumber},
      {"<c r=\"A1\"><f>x t=\"b\"</f><v>1</v></c>", "A1", "1", CellKind::kBoolean},
      {"<c r=\"A1\" t=\"str\"><v>a t=\"b\" z</v></c>", "A1", "a t=\"b\" z", CellKind::kBoolean},
      {"<c r=\"A1\"\ts=\"1\"><v>1.5</v></c>", "A1", "1.5", CellKind::kTime},
      {"<c r=\"A1\" s=\"7\" ><v>1</v><extLst/></c>", "A1", "1", CellKind::kUnclassified},
      {"<c s=\"0\"><v>2</v></c>", "", "2", CellKind::kNumber},
      {"<c r=\"A1\" s=\"1\"></c>", "A1", "", CellKind::kDate, false},
      {"<c r=\"A1\" t=\"str\"><v>x</v></c>", "A1", "x", CellKind::kInlineText},
  };
  Lookups lookups;
  // Style 0 is no date and style 1 is one; style 7 lies past the end of the list, which makes its
  // cell unclassified. Under style 1 a value with a fraction, 1.5, is classed as a time.
  lookups.date_flags = {false, true};
  CellReader reader(lookups);
  for (const Row& row : rows) {
    // The cells here all close with "</c>" and hold no inner "<c ", so both modes must agree.
    for (bool cut : {false, true}) {
      // The plain cell added behind shows where the cursor goes on: had the first cell ended too
      // early or too late, B1 would be misread or lost.
      const std::string text = row.cell + "<c r=\"B1\"><v>9</v></c>";
      CellCursor cells(text, cut);
      auto cell = cells.next();
      ASSERT_TRUE(cell) << row.cell;
      EXPECT_EQ(cell->reference(), row.ref) << row.cell << cut;
      EXPECT_EQ(cell->value(), row.v) << row.cell << cut;
      EXPECT_EQ(cell->has_value_element, row.has_value_element) << row.cell << cut;
      EXPECT_EQ(reader.kind(*cell), row.kind) << row.cell << cut;
      auto next = cells.next();
      ASSERT_TRUE(next) << row.cell << cut;
      EXPECT_EQ(next->reference(), "B1") << row.cell << cut;
      EXPECT_EQ(reader.kind(*next), CellKind::kNumber) << row.cell << cut;
      EXPECT_FALSE(cells.next()) << row.cell << cut;
    }
  }
}

class RowReaderTest : public ::testing::Test {
 protected:
  std::vector<std::string> read_all(const std::string& part) {
    auto file = tp.env.open_readable(dir.write("sheet.xml", part));
    RowReader reader(*file);
    // Copies, since the text of a row is valid only until the next call of the reader.
    std::vector<std::string> rows;
    while (auto r = reader.next()) rows.emplace_back(*r);
    return rows;
  }
  testing::TestPlatform tp;
  testing::ScratchDir dir;
};

TEST_F(RowReaderTest, RowsAcrossBlocks) {
  // A row longer than a block, a marker across the block boundary, a
  // single-tag row and an unfinished last row.
  std::string long_cell = "<c r=\"A1\"><v>" + std::string(20000, 'x') + "</v></c>";
  std::string head(8192 - 3, ' ');  // "<row " begins 3 bytes before the first block ends
  // The first row begins in the first block of 8192 bytes and ends in the fourth, so its text has
  // to be gathered over several reads.
  std::string part = head + "<row r=\"1\">" + long_cell + "</row><row r=\"2\" spans=\"1:1\"/>" +
                     "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row><row r=\"4\"><c>";
  auto rows = read_all(part);
  // Row 4 has no "</row>" and is not handed out, not even in part.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], long_cell);
  EXPECT_EQ(rows[1], "");
  EXPECT_EQ(rows[2], "<c r=\"A3\"><v>3</v></c>");
}

// The loader reads in blocks of its own size: every marker and every cell
// split at each byte position by a block's end gives the same rows.
TEST_F(RowReaderTest, RowsAtEveryBlockSize) {
  const std::string part =
      "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"/>"
      "<c r=\"C1\"><v>12.5</v></c></row><row r=\"2\"/><row r=\"3\" spans=\"1:3\">"
      "<c r=\"A3\"><v>3</v></c></row><row r=\"4\"><c>";
  auto file = tp.env.open_readable(dir.write("sheet.xml", part));
  std::vector<std::string> whole;
  // The reference result: one block holds the whole part, so no marker is split.
  for (RowReader reader(*file, part.size()); auto r = reader.next();) whole.emplace_back(*r);
  // Without this count, a reader that found no rows at any block size would still agree with
  // itself below.
  ASSERT_EQ(whole.size(), 3u);
  // A block of 1 byte puts a block end after each byte of the part. The readers can share the open
  // file because each keeps its own offset, starting at 0.
  for (size_t block = 1; block <= 40; ++block) {
    std::vector<std::string> rows;
    for (RowReader reader(*file, block); auto r = reader.next();) rows.emplace_back(*r);
    EXPECT_EQ(rows, whole) << block;
  }
}

// After the last row the part is whole only when its sheet data and then
// its worksheet are closed; an end tag split across blocks still counts.
TEST_F(RowReaderTest, EndsWholeOnlyAfterItsClosingTags) {
  // Blanks before the ">" and a namespace prefix are accepted in the end tags. A longer name such
  // as "sheetDataX", a tag without its ">" and a worksheet closed before its sheet data are not.
  struct Row {
    std::string part;
    bool whole;
  } rows[] = {
      {"<worksheet><sheetData><row r=\"1\"><c><v>1</v></c></row></sheetData></worksheet>", true},
      {"<worksheet><sheetData/></worksheet>", true},
      {"<worksheet><sheetData ></sheetData><pageMargins left=\"1\"/></worksheet >\n", true},
      {"<x:worksheet><x:sheetData><row r=\"1\"/></x:sheetData></x:worksheet>", true},
      {"<worksheet><sheetData><row r=\"1\"/>", false},
      {"<worksheet><sheetData><row r=\"1\"><c><v>1", false},
      {"<worksheet><sheetData><row r=\"1\"", false},
      {"<worksheet><sheetData><row r=\"1\"/></sheetData>", false},
      {"<worksheet><sheetData><row r=\"1\"/></sheetData></worksheet", false},
      {"<worksheet><sheetData><row r=\"1\"/></sheetDataX></worksheet>", false},
      {"<worksheet><sheetData>", false},
      {"<worksheet><sheetData></worksheet></sheetData>", false},
      {"", false},
  };
  for (const Row& row : rows) {
    auto file = tp.env.open_readable(dir.write("sheet.xml", row.part));
    // Blocks of 3 and 7 bytes are shorter than either end tag and so split it; 65536 bytes take
    // each of these parts in one read.
    for (size_t block : {size_t{3}, size_t{7}, size_t{1} << 16}) {
      RowReader reader(*file, block);
      while (reader.next()) EXPECT_FALSE(reader.ended_whole()) << row.part;
      // Asked only once next() has given nullopt; while rows are still coming the answer must be
      // false, even for a whole part.
      EXPECT_EQ(reader.ended_whole(), row.whole) << row.part << " " << block;
    }
  }
}

// A dimension after the start of the sheet data is ignored, as the search stops there. The one
// behind 20000 blanks lies more than two blocks of kBlockSize into the part, so the head is not
// limited to the first read.
TEST_F(RowReaderTest, DimensionFromTheHead) {
  struct Row {
    std::string part;
    std::string dimension;
  } rows[] = {
      {"<worksheet><dimension ref=\"B3:H40\"/><sheetData/></worksheet>", "B3:H40"},
      {"<worksheet><sheetData></sheetData><dimension ref=\"B3\"/></worksheet>", ""},
      {"<worksheet>" + std::string(20000, ' ') + "<dimension ref=\"C1\"/>", "C1"},
      {"<worksheet><sheetData><row r=\"1\"></row></sheetData></worksheet>", ""},
  };
  for (const Row& row : rows) {
    auto file = tp.env.open_readable(dir.write("dim.xml", row.part));
    // The message is cut to 40 characters because one of the parts is mostly padding.
    EXPECT_EQ(read_dimension(*file), row.dimension) << row.part.substr(0, 40);
  }
}

}  // namespace
}  // namespace tallevo::xlsximport
