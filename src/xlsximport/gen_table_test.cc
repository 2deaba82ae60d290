#include <gtest/gtest.h>

#include "xlsximport/sheet_scan_testing.h"

namespace tallevo::xlsximport {
namespace {

class GenTableTest : public SheetTest {
 protected:
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& col : schema.columns) out.push_back(col.name);
    return out;
  }
  std::string types() const {
    std::string out;
    for (size_t i = 0; i < schema.columns.size(); ++i) {
      const auto& col = schema.columns[i];
      if (i) out += " ";
      out += static_cast<char>(col.type) + std::to_string(col.width) + "," +
             std::to_string(col.decimals) + (schema.open[i] ? "o" : "");
    }
    return out;
  }
  // The only error reported, as to_string() gives it, or "" when none.
  std::string error() const { return reported.size() == 1 ? to_string(reported[0]) : ""; }
};

TEST_F(GenTableTest, HeaderAndFirstDataRow) {
  const std::string empty_first = "<c r=\"A1\" s=\"0\"/><c r=\"B1\"><v>7</v></c>";
  struct Row {
    std::string rows;
    bool sparse;
    int start;          // start row after the pass
    std::string first;  // name of column 1
  } rows[] = {
      {row(c("A1", "10")) + row(c("A2", "1"), 2), false, 2, "_10"},
      // Row 1's first cell is empty: the header is row 2, the data start at row 3.
      {row("<c r=\"A1\"></c>" + c("B1", "5")) + row(c("A2", "20"), 2) + row(c("A3", "1"), 3), true,
       3, "_20"},
      {row("<c r=\"A1\"></c>" + c("B1", "5")) + row(c("A2", "20"), 2) + row(c("A3", "1"), 3), false,
       3, "_20"},
      // An empty single-tag first cell: valued for the header and the dense
      // data search, not for the sparse data search.
      {row(empty_first) + row(c("A2", "1"), 2) + row(c("A3", "1"), 3), false, 2, "_7"},
      {row(empty_first) + row(c("A2", "1"), 2) + row(c("A3", "1"), 3), true, 3, "_7"},
      // A row written as a single tag counts among the row elements.
      {"<row r=\"1\"/>" + row(c("A2", "30"), 2) + row(c("A3", "1"), 3), true, 3, "_30"},
  };
  for (const Row& r : rows) {
    schema = Schema();
    ASSERT_FALSE(infer(sheet(r.rows), r.sparse, 1).empty()) << r.rows;
    EXPECT_EQ(start_row, r.start) << r.rows;
    EXPECT_EQ(schema.columns[0].name, r.first) << r.rows;
  }
}

TEST_F(GenTableTest, HeaderPlacementByReference) {
  strings({"Client", "CIF", "Data emiterii", "1. Total", "Dată"});
  infer(sheet(row(ss("D3", 0)) + row(c("B4", "1"), 4), "B3:H40"), false, 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"MFIELD1", "MFIELD2", "CLIENT"}));
  EXPECT_EQ(schema.base_column, 2);

  infer(sheet(row(ss("A1", 1) + ss("C1", 2)) + row(c("A2", "1"), 2)), true, 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"CIF", "MFIELD2", "DATAEMITERII"}));

  // Cells without a reference follow the previous cell of their row.
  infer(sheet(row("<c t=\"s\"><v>3</v></c><c t=\"s\"><v>4</v></c>") + row(c("A2", "1"), 2)), true,
        1);
  EXPECT_EQ(names(), (std::vector<std::string>{"_1TOTAL", "DAT"}));
}

TEST_F(GenTableTest, HeaderNames) {
  const std::string long_name(45, 'x');
  strings(
      {"Total", "total", "ABCDEFGHIJ", long_name, "MFIELD2", "MFIELD21", "ȚaraȘi", "Dată plăţii"});
  struct Row {
    std::string header;
    bool cursor;
    std::vector<std::string> names;
  } rows[] = {
      {ss("A1", 0) + ss("B1", 1), true, {"TOTAL", "TOTAL1"}},
      {ss("A1", 2) + ss("B1", 2), false, {"ABCDEFGHIJ", "ABCDEFGHI1"}},
      {ss("A1", 3), true, {std::string(31, 'X')}},
      {ss("A1", 3), false, {std::string(10, 'X')}},
      // A table file's field names keep the letters without their diacritics.
      {ss("A1", 6) + ss("B1", 7), true, {"ARAI", "DATPLII"}},
      {ss("A1", 6) + ss("B1", 7), false, {"TARASI", "DATAPLATII"}},
      {c("A1", "2024") + c("B1", "2.5") + c("C1", "-1"), true, {"_2024", "_25", "_1"}},
      {c("A1", "1", "t=\"b\"") + c("B1", "0", "t=\"b\""), true, {"TRUE", "FALSE"}},
      {date("A1", "45292") + date("B1", "45292.75"), true, {"_20240101", "_20240101180000"}},
      // An unknown style, and a shared string that is not there, give the value text.
      {c("A1", "abc", "s=\"9\"") + ss("B1", 99), true, {"ABC", "_99"}},
      {"<c r=\"A1\" t=\"inlineStr\"><is><t>Nume</t><t>le</t></is></c>"
       "<c r=\"B1\" t=\"str\"><v>A&amp;B</v></c>",
       true,
       {"NUMELE", "AB"}},
      // An empty single tag is read with the next cell's text; the last
      // cell in a column names it.
      {ss("A1", 0) + "<c r=\"B1\"/><c r=\"C1\" t=\"inlineStr\"><is><t>Nume</t></is></c>",
       true,
       {"TOTAL", "NUME", "NUME1"}},
      {ss("A1", 2) + ss("A1", 0) + ss("B1", 1), true, {"TOTAL", "TOTAL1"}},
      // A name that equals a later MFIELD name is made unique as well.
      {ss("A1", 4) + ss("C1", 5), true, {"MFIELD21", "MFIELD2", "MFIELD211"}},
  };
  for (const Row& r : rows) {
    schema = Schema();
    ASSERT_FALSE(infer(sheet(row(r.header) + row(c("A2", "1"), 2)), true, 1, 2, r.cursor).empty())
        << r.header;
    EXPECT_EQ(names(), r.names) << r.header;
  }
  // The names as the header cells gave them, before the clash rule.
  schema = Schema();
  infer(sheet(row(ss("A1", 0) + ss("C1", 1)) + row(c("A2", "1"), 2)), true, 1, 2, true);
  EXPECT_EQ(names(), (std::vector<std::string>{"TOTAL", "MFIELD2", "TOTAL1"}));
  EXPECT_EQ(schema.header_names, (std::vector<std::string>{"TOTAL", "", "TOTAL"}));
}

TEST_F(GenTableTest, StartingTypes) {
  strings({"x"});
  const std::string header = row(c("A1", "h") + c("B1", "h") + c("C1", "h") + c("D1", "h") +
                                 c("E1", "h") + c("F1", "h") + c("G1", "h"));
  struct Row {
    std::string data;
    bool sparse;
    std::string types;
  } rows[] = {
      {c("A2", "1") + ss("B2", 0) + date("C2", "45292") + date("D2", "45292.5") +
           c("E2", "1", "t=\"b\"") + c("F2", "1", "s=\"9\"") + c("G2", "x", "t=\"str\""),
       false, "B8,15 M4,0 D8,0 T8,0 L1,0 M4,0o M4,0"},
      // Sparse: cells in A and D only; columns no cell reaches stay open text.
      {date("A2", "45292") + c("D2", "3"), true, "D8,0 M4,0o M4,0o B8,15 M4,0o M4,0o M4,0o"},
      // Dense: empty cells are typed from their attributes alone.
      {c("A2", "1") + "<c r=\"B2\"></c><c r=\"C2\" s=\"1\"></c>", false,
       "B8,15 B8,15 D8,0 M4,0o M4,0o M4,0o M4,0o"},
      // Sparse: an empty single tag makes its column text and leaves it open.
      {c("A2", "1") + "<c r=\"B2\" s=\"1\"/>" + c("C2", "1"), true,
       "B8,15 M4,0o B8,15 M4,0o M4,0o M4,0o M4,0o"},
  };
  for (const Row& r : rows) {
    schema = Schema();
    ASSERT_FALSE(infer(sheet(header + row(r.data, 2)), r.sparse, 1).empty()) << r.data;
    EXPECT_EQ(types(), r.types) << r.data;
  }
}

TEST_F(GenTableTest, DenseTypesFollowPositions) {
  // Header in A and C; data cells in A, B and C by position.
  infer(sheet(row(c("A1", "a", "s=\"9\"") + c("C1", "c", "s=\"9\"")) +
              row(c("A2", "1") + date("C2", "45292") + "<c r=\"D2\" t=\"b\"><v>1</v></c>", 2)),
        false, 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "MFIELD2", "C"}));
  EXPECT_EQ(types(), "B8,15 D8,0 L1,0");
}

TEST_F(GenTableTest, ColumnLimit) {
  auto cells = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "<c t=\"n\"><v>1</v></c>";
    return out;
  };
  for (int n : {254, 255}) {
    for (bool sparse : {false, true}) {
      schema = Schema();
      reported.clear();
      std::string name = infer(sheet(row(cells(n))), sparse, 0, 1);
      if (n == 254) {
        EXPECT_FALSE(name.empty()) << n << sparse;
        EXPECT_EQ(schema.columns.size(), 254u);
      } else {
        EXPECT_TRUE(name.empty()) << n << sparse;
        EXPECT_EQ(error(), "kImportTooManyColumns()");
      }
    }
  }
}

TEST_F(GenTableTest, NothingToImport) {
  struct Row {
    std::string rows;
    int header;
    int start;
    std::string dimension = "A1";
  } rows[] = {
      {"", 0, 1},
      {row("<c r=\"A1\"></c>" + c("B1", "1")) + row("<c r=\"A2\"></c>", 2), 0, 1},
      {row(c("A1", "1")), 1, 2},                         // no data row
      {row(c("A1", "1")) + row(c("A2", "1"), 2), 3, 4},  // no header row
  };
  for (const Row& r : rows) {
    reported.clear();
    EXPECT_TRUE(infer(sheet(r.rows, r.dimension), true, r.header, r.start).empty()) << r.rows;
    EXPECT_EQ(error(), "kImportNothing()") << r.rows;
  }
  reported.clear();
  EXPECT_TRUE(infer(nullptr, true, 0, 1).empty());
  EXPECT_EQ(error(), "kPartMissing()");
  // A part damaged before its first data row: its rows are not the sheet's.
  auto damaged = sheet(row(c("A1", "h")) + row(c("A2", "1"), 2));
  damaged->fails_at = damaged->size() / 2;
  reported.clear();
  EXPECT_TRUE(infer(damaged, true, 1).empty());
  EXPECT_EQ(error(), "kPartDamaged(part=\"sheet1.xml\")");
  EXPECT_TRUE(schema.columns.empty());
}

}  // namespace
}  // namespace tallevo::xlsximport
