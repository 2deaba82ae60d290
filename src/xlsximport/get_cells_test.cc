/*
 * Builds small sheets as row and cell XML, runs them through the import steps of the SheetTest
 * fixture and compares the resulting table, its column types and the reported statuses as text.
 * Dense imports place cells by position, while sparse ones place them by reference and let columns
 * change type or grow in number. Most tests use import(); those that need a failure between the
 * steps call infer() and then load(), which depends on the columns that infer() left. The results
 * stay in fixture members such as result_table, reported and misplaced, so tests that load
 * repeatedly must allow for what the last run left there. The last part checks value_text()
 * against display_text() without a sheet.
 */
#include <gtest/gtest.h>

#include "xlsximport/get_cells_internal.h"
#include "xlsximport/sheet_scan_testing.h"

namespace tallevo::xlsximport {
namespace {

class GetCellsTest : public SheetTest {
 protected:
  // The values of a result column as text, one per record.
  static std::vector<std::string> column(const Table& t, size_t col) {
    // Character columns come back padded to their width, so the blanks in an expected value check
    // the width as well: "a    " belongs to a column of width 5.
    std::vector<std::string> out;
    for (size_t r = 0; r < t.row_count(); ++r) out.push_back(display_text(t.at(r, col)));
    return out;
  }
  static std::string type(const Table& t, size_t col) {
    // The enumerators of ColumnType are character codes, so the cast gives the type letter. A
    // character column of width 10 without decimals reads "C10,0".
    const Column& c = t.columns()[col];
    return static_cast<char>(c.type) + std::to_string(c.width) + "," + std::to_string(c.decimals);
  }
  using Texts = std::vector<std::string>;
};

TEST_F(GetCellsTest, DenseStoresByTheColumnType) {
  // Shared strings are referred to by their place in this list, from 0: ss(ref, 0) is "a" and
  // ss(ref, 7) is "h".
  strings({"a", "b", "c", "d", "e", "f", "g", "h"});
  const Table* t = import(
      row(c("A1", "h") + c("B1", "h") + c("C1", "h") + c("D1", "h")) +
          row(c("A2", "1") + ss("B2", 0) + date("C2", "45292") + c("D2", "1", "t=\"b\""), 2) +
          // A shared string in a B column stores its index, a date-styled value
          // in a text column its value text; a fraction in a D column is
          // dropped; cells past the last column are not read.
          row(ss("A3", 7) + date("B3", "45292") + date("C3", "45293.75") + c("D3", "0", "t=\"b\"") +
                  c("E3", "9"),
              3) +
          row("<c r=\"A4\"><v> </v></c>", 4),
      false);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->column_count(), 4u);
  // The 7 is the index held in A3, not the text "h" that it points to. A4 holds only a blank,
  // which leaves the number at 0.
  EXPECT_EQ(column(*t, 0), (Texts{"1", "7", "0"}));
  // The width 5 comes from the longest text, "45292", so "a" gets four blanks and the record
  // without a value five.
  EXPECT_EQ(column(*t, 1), (Texts{"a    ", "45292", "     "}));
  EXPECT_EQ(column(*t, 2), (Texts{"01/01/2024", "02/01/2024", ""}));
  EXPECT_EQ(column(*t, 3), (Texts{".T.", ".F.", ".F."}));
}

// Dense, the cells of a row go by position whatever their references; the
// first cell that its reference places elsewhere is named, and only it.
TEST_F(GetCellsTest, DenseNamesTheFirstCellOutOfItsPlace) {
  const std::string header = row(c("A1", "1") + c("C1", "3"));  // above the data: not looked at
  struct Row {
    std::string name, rows;
    bool sparse;
    std::string misplaced;
    Texts b, c;
  } rows[] = {
      {"every cell in its place",
       row(c("A2", "1") + c("B2", "2") + c("C2", "3"), 2) + row(c("A3", "4"), 3),
       false,
       "",
       {"2", "0"},
       {"3", "0"}},
      {"rows leaving out a cell",
       row(c("A2", "1") + c("B2", "2") + c("C2", "3"), 2) + row(c("A3", "4") + c("C3", "6"), 3) +
           row(c("B4", "8") + c("C4", "9"), 4),
       false,
       "C3",
       {"2", "6", "9"},
       {"3", "0", "0"}},
      {"cells out of order",
       row(c("B2", "2") + c("A2", "1") + c("C2", "3"), 2),
       false,
       "B2",
       {"1"},
       {"3"}},
      {"a cell past the columns is not read",
       row(c("A2", "1") + c("B2", "2") + c("C2", "3"), 2) +
           row(c("A3", "4") + c("B3", "5") + c("C3", "6") + c("E3", "7"), 3),
       false,
       "",
       {"2", "5"},
       {"3", "6"}},
      {"sparse",
       row(c("A2", "1") + c("B2", "2") + c("C2", "3"), 2) + row(c("A3", "4") + c("C3", "6"), 3),
       true,
       "",
       {"2", "0"},
       {"3", "6"}},
  };
  // In "rows leaving out a cell", C3 is the second cell of its row, so its 6 lands in column B and
  // C stays 0. In the next row B4 goes to A and C4 to B, yet only C3 is named, being the first.
  // The sparse case has the same gap and puts the 6 into C.
  for (const Row& r : rows) {
    const Table* t = import(header + r.rows, r.sparse, 1, 2, "A1:C4");
    ASSERT_TRUE(t) << r.name;
    // The cases share one fixture, and one that expects no name follows one that expects "B2", so
    // a name left from an earlier import would show here.
    EXPECT_EQ(misplaced, r.misplaced) << r.name;
    EXPECT_EQ(column(*t, 1), r.b) << r.name;
    EXPECT_EQ(column(*t, 2), r.c) << r.name;
  }
}

TEST_F(GetCellsTest, SparseLattice) {
  strings({"text", "a\r\nb"});
  // An empty string in `cells` is a row whose column A has no cell. When the first one is empty
  // the column starts open, and the first value that comes decides its type. Otherwise the first
  // value has already fixed the type, and a later clash turns the column into text. For 12.5,
  // nothing, 3 and "text", the number column becomes text with "12.5", "" and "3", and the longest
  // text gives C4.
  struct Row {
    std::string name;
    std::vector<std::string> cells;  // column A of rows 2, 3, ...
    std::string type;
    Texts values;
  } rows[] = {
      {"open column meets a date", {"", date("A", "45292")}, "D4,0", {"", "01/01/2024"}},
      {"D meets a fraction",
       {date("A", "45292"), "", date("A", "45292.5")},
       "T8,0",
       {"01/01/2024 00:00:00", "", "01/01/2024 12:00:00"}},
      {"D meets a number", {date("A", "45292"), c("A", "5")}, "C10,0", {"01/01/2024", "5         "}},
      {"T meets a number",
       {date("A", "45292.75"), c("A", "7")},
       "C19,0",
       {"01/01/2024 18:00:00", "7" + std::string(18, ' ')}},
      {"B meets a shared string",
       {c("A", "12.5"), "", c("A", "3"), ss("A", 0)},
       "C4,0",
       {"12.5", "    ", "3   ", "text"}},
      {"text then a date", {ss("A", 0), date("A", "45292")}, "C10,0", {"text      ", "01/01/2024"}},
      {"open text then a date",
       {"", ss("A", 0), date("A", "45292")},
       "C10,0",
       {"          ", "text      ", "01/01/2024"}},
      {"boolean in text", {ss("A", 0), c("A", "1", "t=\"b\"")}, "C4,0", {"text", ".T. "}},
      {"L meets a number",
       {c("A", "1", "t=\"b\""), c("A", "0", "t=\"b\""), c("A", "5"), ""},
       "C3,0",
       {".T.", ".F.", "5  ", "   "}},
      {"unclassified closes open text",
       {c("A", "x1", "s=\"9\""), date("A", "45292")},
       "C10,0",
       {"x1        ", "01/01/2024"}},
      {"number then a date-time",
       {c("A", "0.5"), date("A", "45292.75")},
       "C19,0",
       {"0.5" + std::string(16, ' '), "01/01/2024 18:00:00"}},
      {"a number's every decimal becomes text",
       {c("A", "-1234.56789012345"), ss("A", 0)},
       "C17,0",
       {"-1234.56789012345", "text             "}},
      {"carriage returns keep M", {ss("A", 1)}, "M4,0", {"a\r\nb"}},
      {"inline texts",
       {"<c r=\"A\" t=\"inlineStr\"><is><t>x&amp;y</t></is></c>",
        "<c r=\"A\" t=\"str\"><v>&lt;z</v></c>"},
       "C3,0",
       {"x&y", "<z "}},
  };
  for (const Row& r : rows) {
    // The header takes row 1, so the cells of a case start at row 2, and `n` is the sheet row
    // being written.
    std::string rows_text = row("<c r=\"A1\" t=\"s\"><v>0</v></c>" + c("B1", "h"));
    int n = 2;
    // Taken by value, because the bare reference "A" is completed with the row number in the copy.
    for (std::string cell : r.cells) {
      // Column B keeps every row valued; the cell goes to column A of its row.
      for (size_t at = cell.find("r=\"A\""); at != std::string::npos; at = std::string::npos)
        cell.replace(at, 5, "r=\"A" + std::to_string(n) + "\"");
      // The B cell is written ahead of the A cell, so the expected values also need sparse cells
      // to be placed by reference and not by order.
      rows_text += row(c("B" + std::to_string(n), "1") + cell, n);
      ++n;
    }
    const Table* t = import(rows_text, true, 1, 2, "A1");
    ASSERT_TRUE(t) << r.name;
    EXPECT_EQ(type(*t, 0), r.type) << r.name;
    EXPECT_EQ(column(*t, 0), r.values) << r.name;
  }
}

TEST_F(GetCellsTest, Statistics) {
  strings({"a\r\nb"});
  ASSERT_TRUE(import(row(c("A1", "h") + c("B1", "h")) + row(c("A2", "12.5") + ss("B2", 0), 2) +
                         row(c("A3", " -3 "), 3),
                     true));
  // "12.5" has four characters, and the 1 below matches its single decimal; -3 has none.
  EXPECT_EQ(schema.stats[0].length, 4);
  EXPECT_EQ(schema.stats[0].second, 1);
  // The text counts its line break as two characters: a, \r, \n and b make 4. For a text column
  // `second` counts the carriage returns, here one.
  EXPECT_EQ(schema.stats[1].length, 4);
  EXPECT_EQ(schema.stats[1].second, 1);
}

TEST_F(GetCellsTest, SparseWidening) {
  const Table* t = import(row(c("A1", "h") + c("B1", "h") + c("C1", "h")) +
                              row(c("A2", "1") + c("B2", "2") + c("C2", "3"), 2) +
                              row(c("A3", "1") + c("B3", "2") + c("C3", "3") + c("E3", "5"), 3),
                          true);
  ASSERT_TRUE(t);
  // E3 is the fifth column, so the three of the header grow by two, although nothing ever refers
  // to D.
  ASSERT_EQ(t->column_count(), 5u);
  EXPECT_EQ(t->columns()[3].name, "MFIELD4");
  EXPECT_EQ(t->columns()[4].name, "MFIELD5");
  // D never receives a value, so it stays an open text column and shows empty texts.
  EXPECT_EQ(column(*t, 3), (Texts{"", ""}));
  // E is added as open text and becomes numeric when E3 arrives. The record loaded before that has
  // no value in it and reads as 0.
  EXPECT_EQ(column(*t, 4), (Texts{"0", "5"}));
}

TEST_F(GetCellsTest, WideningPastTheLimitFails) {
  // IU is column 9 * 26 + 21 = 255, one more than the 254 that widen() accepts. It stands in the
  // second row, after the row from which the columns are inferred.
  auto part = sheet(row(c("A1", "1")) + row(c("A2", "1") + c("IU2", "1"), 2));
  working = infer(part, true, 0, 1);
  // Inference has to succeed, or the empty result below would not come from the widening.
  ASSERT_FALSE(working.empty());
  EXPECT_EQ(load(part.get(), dir.file("b.xlsx"), true, true, "rezultat"), "");
  EXPECT_EQ(reported, std::vector<Status>{Status(StatusCode::kImportTooManyColumns)});
  EXPECT_FALSE(result_table);
}

TEST_F(GetCellsTest, RowsOfThePart) {
  // Rows before the start row are passed over; later rows with an empty
  // first cell, and rows without cells, are loaded.
  for (bool sparse : {false, true}) {
    // Row 2 is the header and row 3 the first record, so rows 3 to 7 give five records. Row 4 has
    // an A cell without a value; in dense mode that cell still takes up the first position, which
    // keeps the 4 of B4 in column B.
    const Table* t =
        import(row(c("A1", "skip")) + row(c("A2", "h") + c("B2", "h"), 2) +
                   row(c("A3", "1") + c("B3", "2"), 3) + row("<c r=\"A4\"></c>" + c("B4", "4"), 4) +
                   "<row r=\"5\"/>" + row(c("A6", "6") + c("B6", "6"), 6) + row(c("A7", "7"), 7),
               sparse, 2, 3);
    ASSERT_TRUE(t) << sparse;
    EXPECT_EQ(start_row, 3);
    EXPECT_EQ(column(*t, 0), (Texts{"1", "0", "0", "6", "7"})) << sparse;
    EXPECT_EQ(column(*t, 1), (Texts{"2", "4", "0", "6", "0"})) << sparse;
  }
}

TEST_F(GetCellsTest, LongRowAndSettings) {
  // A row longer than a block is loaded whole; the next row is unaffected.
  const std::string long_text(10000, 'x');
  p.settings.default_folder = dir.path();
  // Copied after the folder is set, so that the comparison at the end shows the import leaving the
  // settings as the caller made them.
  const Settings before = p.settings;
  const Table* t =
      import(row(c("A1", "h") + c("B1", "h")) +
                 row("<c r=\"A2\" t=\"str\"><v>" + long_text + "</v></c>" + c("B2", "1"), 2) +
                 row(c("A3", "next", "t=\"str\"") + c("B3", "2"), 3),
             true);
  ASSERT_TRUE(t);
  // "next" comes back without padding, so the column stayed a memo and was not narrowed to a
  // character column.
  EXPECT_EQ(column(*t, 0), (Texts{long_text, "next"}));
  EXPECT_EQ(column(*t, 1), (Texts{"1", "2"}));
  EXPECT_EQ(p.settings, before);
}

TEST_F(GetCellsTest, MissingPartGivesTheInferredColumns) {
  auto part = sheet(row(c("A1", "h") + c("B1", "h")) + row(c("A2", "1") + c("B2", "2"), 2));
  working = infer(part, true, 1);
  ASSERT_FALSE(working.empty());
  // A null part stands for a sheet that cannot be found. The columns inferred before still give a
  // table, with no records, and the status is reported beside the result.
  result = load(nullptr, dir.file("b.xlsx"), true, true, "rezultat");
  ASSERT_EQ(result, "rezultat");
  const Table* t = result_table ? &*result_table : nullptr;
  ASSERT_TRUE(t);
  EXPECT_EQ(t->column_count(), 2u);
  EXPECT_EQ(t->row_count(), 0u);
  EXPECT_EQ(reported, std::vector<Status>{Status(StatusCode::kPartMissing)});
}

// A part that fails after its rows were read (a wrong checksum shows only
// at the end) gives no result, in memory or as a table file.
TEST_F(GetCellsTest, APartThatFailsItsCheckGivesNoResult) {
  struct Row {
    bool cursor;
    Part::State failure;
    Status error;
  } rows[] = {
      {true, Part::State::kDamaged, Status(StatusCode::kPartDamaged, {.part = "sheet1.xml"})},
      {false, Part::State::kDamaged, Status(StatusCode::kPartDamaged, {.part = "sheet1.xml"})},
      {true, Part::State::kTooLarge, Status(StatusCode::kPartTooLarge, {.part = "sheet1.xml"})},
  };
  for (const Row& r : rows) {
    // Statuses add up over the loads of one fixture, and each case expects exactly one.
    reported.clear();
    auto part = sheet(row(c("A1", "h")) + row(c("A2", "1"), 2) + row(c("A3", "2"), 3));
    working = infer(part, true, 1, 2, r.cursor);
    ASSERT_FALSE(working.empty());
    // Set only after infer() has read the part, so that the failure falls into load(), and at the
    // very end, when all the rows have been handed over.
    part->fails_at = part->size();
    part->failure = r.failure;
    result = load(part.get(), dir.file("b.xlsx"), r.cursor, true,
                  r.cursor ? "rezultat" : dir.file("rezultat"));
    EXPECT_EQ(result, "") << to_string(r.error);
    EXPECT_EQ(reported, std::vector<Status>{r.error});
    EXPECT_FALSE(result_table) << to_string(r.error);
    // The folder must be empty: neither a finished table nor a partly written one may remain when
    // the load fails.
    EXPECT_EQ(tp.real->list_dir(dir.path()), std::vector<std::string>{}) << to_string(r.error);
  }
}

// A sheet of generated rows whose columns keep a kind of value for a while
// and then meet another, so that type changes, widenings, shared strings,
// blanks and rows without cells fall anywhere, also at the borders of the
// pieces in which the loader reads the rows on several threads.
class GeneratedSheet {
 public:
  // The multiplier is odd, so distinct seeds give distinct states even as the product wraps; seed
  // 0 starts at 1.
  explicit GeneratedSheet(uint32_t seed) : state_(seed * 2654435761u + 1) {}

  // Writes a header and `count` rows numbered from 2. The header uses shared strings 0 to 4, so
  // the test must have set at least five.
  std::string rows(int count, bool too_wide) {
    std::string out = row(ss("A1", 0) + ss("B1", 1) + ss("C1", 2) + ss("D1", 3) + ss("E1", 4));
    int kinds[5];
    for (int& k : kinds) k = pick(kKinds);
    // A row from 2 to count + 1, or -1, which no row number equals.
    const int wide_row = too_wide ? 2 + pick(count) : -1;
    for (int r = 2; r < count + 2; ++r) {
      const std::string n = std::to_string(r);
      if (pick(25) == 0) {
        out += pick(2) ? "<row r=\"" + n + "\"/>" : row("", r);
        continue;
      }
      std::string cells;
      for (int col = 0; col < 5; ++col) {
        if (pick(4) == 0) continue;
        // The kind of a column changes now and then and then stays, which gives long runs of one
        // type with a late clash. The draw on the cell's own line changes a single cell only.
        if (pick(12) == 0) kinds[col] = pick(kKinds);
        const std::string ref = std::string(1, static_cast<char>('A' + col)) + n;
        cells += cell(ref, pick(30) == 0 ? pick(kKinds) : kinds[col]);
        // A repeated reference makes the second value replace the first, including an exact number
        // or shared string kept for that record.
        if (pick(40) == 0) cells += cell(ref, pick(kKinds));  // the same column again
      }
      if (pick(15) == 0) cells += cell(std::string(1, static_cast<char>('F' + pick(4))) + n, 0);
      // IV is column 256, beyond the limit of 254, so a sparse load that reaches it fails.
      if (r == wide_row) cells += c("IV" + n, "1");
      out += row(cells, r);
    }
    return out;
  }

 private:
  // Must match the cases of cell(): 0 to 13 are listed there and 14 falls to the default.
  static constexpr int kKinds = 15;

  // Returns 0 to below - 1; `below` must be positive. Each call advances the state, so adding or
  // moving a call changes every later row of the sheet. The low eight bits are dropped because in
  // such a generator they repeat after short periods.
  int pick(int below) {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int>((state_ >> 8) % static_cast<uint32_t>(below));
  }

  std::string cell(const std::string& ref, int kind) {
    switch (kind) {
      case 0:
        return c(ref, std::to_string(pick(100000)));
      case 1:
        return c(ref, std::to_string(pick(1000)) + "." + std::to_string(pick(100)) + "0");
      case 2:
        // Seventeen digits and a decimal make 18 significant ones, more than a double holds as
        // written, so the exact number has to be kept beside the table.
        return c(ref, "-12345678901234567." + std::to_string(pick(10)));
      case 3:
        // Exponents run from 0 to -19, on both sides of the 1e-9 below which value_text() falls
        // back to display_text().
        return c(ref, "1.5E-" + std::to_string(pick(20)));
      case 4:
        return date(ref, std::to_string(40000 + pick(9000)));
      case 5:
        return date(ref, std::to_string(40000 + pick(9000)) + ".75");
      case 6:
        return c(ref, std::to_string(pick(2)), "t=\"b\"");
      case 7:
        return ss(ref, pick(8));
      case 8:
        // An index past the end of the shared strings that the test sets.
        return ss(ref, 99);
      case 9:
        return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>x&amp;" + std::to_string(pick(9)) +
               "</t></is></c>";
      case 10:
        return c(ref, "a&lt;b", "t=\"str\"");
      case 11:
        return c(ref, " ");
      case 12:
        return c(ref, "3.25", "s=\"7\"");
      case 13:
        return "<c r=\"" + ref + "\"/>";
      default:
        return c(ref, std::to_string(pick(3)) + ".5e2");
    }
  }

  uint32_t state_;
};

// Any number of threads and any size of pieces give the table, the
// notices and the error that one thread gives: for the types that the
// columns end with, their values, the statistics that narrow them, the
// widened columns, a row past the widest schema and a part that fails.
TEST_F(GetCellsTest, ThreadsAndPiecesGiveTheSameResult) {
  strings({"NUME", "SUMA", "DATA", "TIP", "NOTA", "a\r\nb", "Ana", "x y"});
  // Puts all that a run leaves behind into one string: the inferred name, the misplaced cell, the
  // statuses, and each column with its type, values and nulls. One comparison then covers
  // everything, and a difference shows in the failure message.
  auto outcome = [&](const std::string& rows, bool sparse, uint64_t fails_at) {
    std::shared_ptr<BytesPart> part = sheet(rows, "A1:E9");
    std::string out = infer(part, sparse, 1);
    // Set after infer(), so the failure strikes during the load; UINT64_MAX is never reached.
    part->fails_at = fails_at;
    if (!out.empty()) result = load(part.get(), dir.file("book.xlsx"), true, sparse, "rezultat");
    if (!misplaced.empty()) out += " | misplaced " + misplaced;
    for (const Status& status : reported) out += " | " + to_string(status);
    reported.clear();
    if (const Table* t = result_table ? &*result_table : nullptr) {
      for (size_t col = 0; col < t->column_count(); ++col) {
        out += "\n" + t->columns()[col].name + " " + type(*t, col) + ":";
        for (size_t r = 0; r < t->row_count(); ++r)
          out +=
              (t->is_null(r, col) ? " null" : "") + std::string(" ") + display_text(t->at(r, col));
      }
    }
    // The next run shares these members, and a failed load must not show the table of the run
    // before.
    result.clear();
    result_table.reset();
    return out;
  };
  for (uint32_t seed = 0; seed < 24; ++seed) {
    GeneratedSheet generated(seed);
    // The sheets grow from 40 to 201 rows; seeds 5, 11, 17 and 23 hold the cell that is too wide.
    const std::string rows = generated.rows(40 + static_cast<int>(seed) * 7, seed % 6 == 5);
    const uint64_t size = sheet(rows)->size();
    for (bool sparse : {true, false}) {
      for (uint64_t fails_at : {UINT64_MAX, size / 2, size - 30}) {
        // The two failing variants, one halfway and one near the end, run for every fourth seed
        // only, which limits the number of loads.
        if (fails_at != UINT64_MAX && seed % 4 != 0) continue;
        threads = 1;
        const std::string want = outcome(rows, sparse, fails_at);
        ASSERT_FALSE(want.empty()) << seed;
        // Pieces of one byte upwards move the borders through the rows. The default size comes
        // last, so row_piece_size is back at it when the next single-thread result is made.
        for (size_t piece : {size_t{1}, size_t{90}, size_t{700}, ImportRequest().row_piece_size}) {
          for (int n : {2, 8}) {
            threads = n;
            row_piece_size = piece;
            EXPECT_EQ(outcome(rows, sparse, fails_at), want)
                << "seed " << seed << " sparse " << sparse << " fails at " << fails_at << " piece "
                << piece << " threads " << n;
          }
        }
      }
    }
  }
  threads = 1;
}

}  // namespace
}  // namespace tallevo::xlsximport

namespace tallevo::xlsximport {
namespace {

// The text form of a number turned into text is display_text()'s, also
// where value_text() writes it from the double itself.
TEST(ValueTextTest, NumbersAsDisplayText) {
  // The values lie on both sides of the limits of the direct path: 1e-9 and 999999999999999.9 are
  // inside, 9e-10 and 1e15 outside. Negative zero compares equal to 0 and must give "0", and 0.1 +
  // 0.2 needs all 17 digits to read back as the same double.
  const double values[] = {0.0,      -0.0,
                           1,        -1,
                           12.5,     0.1 + 0.2,
                           9031.44,  1e-9,
                           1.5e-9,   9e-10,
                           1e-7,     123456789012345.6,
                           1e15,     999999999999999.9,
                           -1e15,    1e20,
                           1e300,    2.5e-300,
                           1 / 3.0,  -1234.56789012345,
                           0.000123, 5e-324,
                           7.0e14};
  for (double v : values) EXPECT_EQ(value_text(v), display_text(v)) << v;
  // Values that are not doubles are handed to display_text() unchanged, an int32_t among them.
  for (const Value& v : {Value(std::string("a")), Value(true), Value(int32_t{7})})
    EXPECT_EQ(value_text(v), display_text(v));
}

}  // namespace
}  // namespace tallevo::xlsximport
