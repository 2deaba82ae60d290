/*
 * Drives Table through its public calls and reads the results back with at(), the typed reads and
 * is_null(). The TableTest cases cover conforming, changing columns, moving and reordering rows;
 * the TableStorageTest cases press on what lies beneath, such as nulls, unpadded texts, columns
 * added late and columns gathered or joined whole. Many of the latter share kEveryType and
 * every_type_row() for their data, and some build the same content by two routes and compare the
 * tables cell by cell.
 */
#include "platform/table/table.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/text/text.h"

namespace tallevo {
namespace {

// A table named `name` with the columns of `t`, row i holding row rows[i].
Table gathered(const Table& t, std::string name, std::span<const size_t> rows) {
  Table g(std::move(name), t.columns());
  // gather_column() fills rows that exist already, so the blank rows come first. As the columns
  // are still empty and share their descriptors with the source, the gather can replace each store
  // whole.
  g.append_blanks(rows.size());
  for (size_t c = 0; c < t.column_count(); ++c) g.gather_column(c, 0, t, c, rows);
  return g;
}

// Each value of the first row needs a change to fit: the text is cut to 5 characters, 1.005 rounds
// up to 1.01, the double 7.0 becomes an int32_t, and the DateTime loses its time of day.
TEST(TableTest, ConformsValuesToTheirColumns) {
  Table t("t", {{"cod", ColumnType::kChar, 5, 0},
                {"suma", ColumnType::kNumeric, 10, 2},
                {"nr", ColumnType::kInteger, 4, 0},
                {"zi", ColumnType::kDate, 8, 0}});
  t.append({std::string("RO123456"), *Decimal::parse("1.005"), 7.0,
            DateTime(*Date::from_ymd(2024, 1, 2), 60)});
  EXPECT_EQ(std::get<std::string>(t.at(0, 0)), "RO123");
  EXPECT_EQ(std::get<Decimal>(t.at(0, 1)).to_fixed(2), "1.01");
  EXPECT_EQ(std::get<int32_t>(t.at(0, 2)), 7);
  EXPECT_EQ(format_date(std::get<Date>(t.at(0, 3))), "02/01/2024");
  size_t r = t.append_blank();
  // One blank cell reads in two ways: at() pads it to the width of 5, while text() gives the
  // stored form without padding, here empty.
  EXPECT_EQ(std::get<std::string>(t.at(r, 0)), "     ");
  EXPECT_EQ(t.text(0, 0), "RO123");
  EXPECT_EQ(t.text(r, 0), "");
  EXPECT_TRUE(std::get<Date>(t.at(r, 3)).is_empty());
  t.set(r, 1, Null{});
  EXPECT_TRUE(t.is_null(r, 1));
  EXPECT_FALSE(t.is_null(r, 0));
  EXPECT_EQ(t.column_index("SUMA"), 1u);
  // A prefix of a name is no match: "sum" and "suma" differ in length.
  EXPECT_FALSE(t.column_index("sum"));
}

// Covers change_column() with and without a convert function, and both sides of its shortcut for
// text columns that hold nothing.
TEST(TableTest, ChangeColumnRewritesThatColumnAlone) {
  // Column 1 was added after rows were there, so both storages are covered.
  Table t("t", {{"a", ColumnType::kInteger, 4, 0}});
  t.append({int32_t{7}});
  t.add_column({"b", ColumnType::kDouble, 8, 2});
  t.append({int32_t{8}, 2.5});
  // Without a convert function the integers 7 and 8 are only conformed, so 8 reads as 8.00 in the
  // new N column.
  t.change_column(0, {"a", ColumnType::kNumeric, 10, 2});
  t.change_column(1, {"b", ColumnType::kMemo, 0, 0},
                  [](const Value& v) { return Value(display_text(v)); });
  EXPECT_EQ(t.columns()[0].type, ColumnType::kNumeric);
  EXPECT_EQ(std::get<Decimal>(t.at(1, 0)).to_fixed(2), "8.00");
  // Row 0 was there before column b, so no value was ever set in it. It still passes through the
  // convert function, which turns the blank double into the text "0" rather than an empty one.
  EXPECT_EQ(std::get<std::string>(t.at(0, 1)), "0");
  EXPECT_EQ(std::get<std::string>(t.at(1, 1)), "2.5");
  // Text columns, one holding nothing and one a text, become C: blanks of
  // its width, and the text cut to it.
  t.add_column({"c", ColumnType::kMemo, 4, 0});
  t.add_column({"d", ColumnType::kMemo, 4, 0});
  t.set(1, 3, std::string("abcdef"));
  // Column 2 holds nothing, so change_column() skips its loop and the fresh store supplies the
  // blanks. Column 3 holds a text in row 1 and goes through the loop, where set() cuts "abcdef" to
  // "abc".
  t.change_column(2, {"c", ColumnType::kChar, 3, 0});
  t.change_column(3, {"d", ColumnType::kChar, 3, 0});
  for (size_t r = 0; r < t.row_count(); ++r) EXPECT_EQ(std::get<std::string>(t.at(r, 2)), "   ");
  EXPECT_EQ(std::get<std::string>(t.at(0, 3)), "   ");
  EXPECT_EQ(std::get<std::string>(t.at(1, 3)), "abc");
}

TEST(TableTest, MoveRowsFrom) {
  Table from("a", {{"nr", ColumnType::kDouble, 8, 15}, {"nume", ColumnType::kMemo, 4, 0}});
  from.append({2.0, std::string("unu")});
  from.append({300.0, std::string("doi")});
  // Same columns, no rows yet: the rows change hands, conformed to the new types.
  Table to("b", {{"nr", ColumnType::kInteger, 4, 0}, {"nume", ColumnType::kChar, 3, 0}});
  // Both columns differ in type from their counterparts, so the stores cannot be swapped and the
  // values are carried over row by row; the double 300.0 arrives as the integer 300.
  to.move_rows_from(from);
  EXPECT_EQ(from.row_count(), 0u);
  ASSERT_EQ(to.row_count(), 2u);
  EXPECT_EQ(std::get<int32_t>(to.at(1, 0)), 300);
  EXPECT_EQ(std::get<std::string>(to.at(0, 1)), "unu");
  // More columns, or rows already there: appended, the missing columns blank.
  Table wider("c", {{"nr", ColumnType::kInteger, 4, 0},
                    {"nume", ColumnType::kMemo, 4, 0},
                    {"zi", ColumnType::kDate, 8, 0}});
  wider.append({int32_t{1}, std::string("x"), Date()});
  // One row is there already, so the two rows moved land at 1 and 2, and "doi", the second of
  // them, is read at row 2. Column zi has no counterpart in `to` and is left untouched, which
  // makes it read as the empty date.
  wider.move_rows_from(to);
  ASSERT_EQ(wider.row_count(), 3u);
  EXPECT_EQ(std::get<std::string>(wider.at(2, 1)), "doi");
  EXPECT_TRUE(std::get<Date>(wider.at(2, 2)).is_empty());
}

TEST(TableTest, ReorderRowsMovesWholeRows) {
  Table t("t", {{"nume", ColumnType::kChar, 20, 0}, {"suma", ColumnType::kNumeric, 10, 2}});
  const char* names[] = {"Ionescu", "Popescu", "Georgescu"};
  // Row i gets the amount i, so after the reorder each amount tells which former row it came from.
  // A column that moved out of step with the other would show up as a name beside the wrong
  // amount.
  for (int i = 0; i < 3; ++i) t.append({std::string(names[i]), Decimal::from_int(i)});
  t.reorder_rows({2, 0, 1});
  ASSERT_EQ(t.row_count(), 3u);
  const int want[] = {2, 0, 1};
  for (size_t r = 0; r < 3; ++r) {
    EXPECT_EQ(std::get<std::string>(t.at(r, 0)), pad_or_cut(names[want[r]], 20)) << "row " << r;
    EXPECT_EQ(std::get<Decimal>(t.at(r, 1)), Decimal::from_int(want[r])) << "row " << r;
  }
}

// Follows two late columns through single sets, appended rows, a reorder and a move to another
// table, comparing whole rows as text after the steps.
TEST(TableTest, AddedColumnsHoldBlanksUntilSetAndFollowTheirRows) {
  Table t("t", {{"nr", ColumnType::kInteger, 4, 0}});
  for (int32_t i = 0; i < 4; ++i) t.append({i});
  t.add_column({"cod", ColumnType::kChar, 3, 0});
  t.add_column({"nume", ColumnType::kMemo, 0, 0});
  ASSERT_EQ(t.column_count(), 3u);
  EXPECT_EQ(t.column_index("NUME"), 2u);
  EXPECT_EQ(std::get<std::string>(t.at(3, 1)), "   ");
  t.set(1, 1, std::string("ab"));
  t.set(3, 2, std::string("trei"));
  t.set(0, 2, std::string("zero"));
  t.set(0, 2, std::string());  // back to the blank
  // The cells come out of column order and leave out column 1, so row 4 must read "4|   |patru"
  // with a blank code.
  std::pair<size_t, Value> cells[] = {{2, std::string("patru")}, {0, int32_t{4}}};
  t.append_cells(cells);
  t.append({int32_t{5}, std::string("abcd"), std::string("cinci")});
  ASSERT_EQ(t.row_count(), 6u);
  // Captures the table by reference, so the same lambda reads its current rows after the reorder
  // and again after the move has emptied it.
  auto row = [&](size_t r) {
    return display_text(t.at(r, 0)) + "|" + display_text(t.at(r, 1)) + "|" +
           display_text(t.at(r, 2));
  };
  const char* want[] = {"0|   |", "1|ab |", "2|   |", "3|   |trei", "4|   |patru", "5|abc|cinci"};
  for (size_t r = 0; r < 6; ++r) EXPECT_EQ(row(r), want[r]) << r;

  t.reorder_rows({5, 3, 1, 0, 2, 4});
  const size_t order[] = {5, 3, 1, 0, 2, 4};
  // Row i must now be the former row order[i]: row 0 shows "5|abc|cinci", which was row 5.
  for (size_t r = 0; r < 6; ++r) EXPECT_EQ(row(r), want[order[r]]) << r;

  Table copy("c", {{"nr", ColumnType::kInteger, 4, 0},
                   {"cod", ColumnType::kChar, 3, 0},
                   {"nume", ColumnType::kMemo, 0, 0},
                   {"zi", ColumnType::kDate, 8, 0}});
  // The target has no rows and its first three descriptors match, so those stores are swapped
  // rather than copied. The fourth column has no source and stays blank.
  copy.move_rows_from(t);
  EXPECT_EQ(t.row_count(), 0u);
  ASSERT_EQ(copy.row_count(), 6u);
  EXPECT_EQ(display_text(copy.at(1, 2)), "trei");
  EXPECT_TRUE(std::get<Date>(copy.at(1, 3)).is_empty());
  // The emptied table keeps its columns and must take rows again from index 0, with nothing left
  // of the rows that moved away.
  t.append({int32_t{9}, std::string("x"), std::string("y")});
  EXPECT_EQ(row(0), "9|x  |y");
}

// One column of every type, and a value other than the blank for each.
const std::vector<Column> kEveryType = {
    {"c", ColumnType::kChar, 4, 0},     {"m", ColumnType::kMemo, 0, 0},
    {"n", ColumnType::kNumeric, 10, 2}, {"i", ColumnType::kInteger, 4, 0},
    {"b", ColumnType::kDouble, 8, 2},   {"d", ColumnType::kDate, 8, 0},
    {"t", ColumnType::kDateTime, 8, 0}, {"l", ColumnType::kLogical, 1, 0},
};
// Builds a row whose values all differ from the blank for k from 0 up, hence the added 1 and 0.25.
// For k = 7 it gives "c7", "memo 7", 7.01, 8, 7.25, day 19007, that day at 7 seconds, and true.
// The C text depends on k % 10 alone, so rows ten apart share it.
std::vector<Value> every_type_row(int k) {
  const Date day = Date::from_days(19000 + k);
  return make_row(std::string("c") + std::to_string(k % 10), "memo " + std::to_string(k),
                  Decimal(100 * k + 1, 2), int32_t{k + 1}, k + 0.25, day, DateTime(day, k % 86400),
                  true);
}

TEST(TableStorageTest, NullsInEveryTypeLeaveTheirNeighboursAlone) {
  Table t("t", kEveryType);
  constexpr int kRows = 130;  // three words of the null bitmap
  for (int k = 0; k < kRows; ++k) t.append(every_type_row(k));
  for (size_t c = 0; c < t.column_count(); ++c) {
    // Row 0 opens the first 64-bit word of the bitmap, 63 closes it, 64 opens the second and 129
    // is the last row, in the third. A bit set in the wrong word or position would make a
    // neighbour read as null.
    for (size_t r : {size_t{0}, size_t{63}, size_t{64}, size_t{129}}) t.set(r, c, Null{});
    for (size_t r = 0; r < kRows; ++r) {
      const bool null = r == 0 || r == 63 || r == 64 || r == 129;
      EXPECT_EQ(t.is_null(r, c), null) << "column " << c << " row " << r;
      EXPECT_EQ(is_null(t.at(r, c)), null) << "column " << c << " row " << r;
      if (!null) {
        EXPECT_EQ(t.at(r, c), conform(kEveryType[c], every_type_row(static_cast<int>(r))[c]))
            << "column " << c << " row " << r;
      }
    }
    // A null reads as the blank through the typed reads; a value clears it.
    t.set(63, c, every_type_row(7)[c]);
    EXPECT_FALSE(t.is_null(63, c)) << c;
    EXPECT_EQ(t.at(63, c), t.at(7, c)) << c;
  }
  // Only row 63 was given a value again, so row 0 is still null in every column and can show the
  // blank that each typed read falls back to.
  EXPECT_EQ(t.text(0, 0), "");
  EXPECT_EQ(t.decimal(0, 2), Decimal());
  EXPECT_EQ(t.integer(0, 3), 0);
  EXPECT_TRUE(t.date(0, 5).is_empty());
  EXPECT_FALSE(t.logical(0, 7));
  // Nulls follow their rows through a reorder and a gather.
  std::vector<size_t> order(kRows);
  // Reverses the rows, so former row r ends up at 129 - r: the null of row 64 moves to 65, and row
  // 63, whose null was cleared, moves to 66.
  for (size_t r = 0; r < kRows; ++r) order[r] = kRows - 1 - r;
  t.reorder_rows(order);
  EXPECT_TRUE(t.is_null(65, 4));
  EXPECT_FALSE(t.is_null(66, 4));
  // Takes one null row, one missing row and one row with values; the first two must both come out
  // null.
  const size_t rows[] = {65, Table::kNoRow, 66};
  Table g = gathered(t, "g", rows);
  for (size_t c = 0; c < g.column_count(); ++c) {
    EXPECT_TRUE(g.is_null(0, c)) << c;
    EXPECT_TRUE(g.is_null(1, c)) << c;
    EXPECT_EQ(g.at(2, c), t.at(66, c)) << c;
  }
}

TEST(TableStorageTest, CTextsAreStoredUnpaddedAndReadPadded) {
  Table t("t", {{"c", ColumnType::kChar, 5, 0}, {"m", ColumnType::kMemo, 0, 0}});
  // `in` goes into both columns; `text` and `at` are what the C column of width 5 gives back
  // through text() and at(). The width counts characters, not bytes, so three two-byte characters
  // get two blanks. "abcd ef" is cut to "abcd " first and loses the trailing blank after that,
  // while leading blanks stay.
  struct Case {
    std::string in, text, at;
  } cases[] = {
      {"ab", "ab", "ab   "},
      {"ab  ", "ab", "ab   "},
      {"  ab", "  ab", "  ab "},
      {"abcdefg", "abcde", "abcde"},
      {"abcd ef", "abcd", "abcd "},
      {"\xc4\x83\xc3\xae\xc8\x99", "\xc4\x83\xc3\xae\xc8\x99",
       "\xc4\x83\xc3\xae\xc8\x99  "},  // three characters
      {"\xc4\x83\xc4\x83\xc4\x83\xc4\x83\xc4\x83\xc4\x83",
       "\xc4\x83\xc4\x83\xc4\x83\xc4\x83\xc4\x83", "\xc4\x83\xc4\x83\xc4\x83\xc4\x83\xc4\x83"},
      {"", "", "     "},
  };
  for (const Case& c : cases) t.append(make_row(c.in, c.in));
  for (size_t r = 0; r < std::size(cases); ++r) {
    EXPECT_EQ(t.text(r, 0), cases[r].text) << "row " << r;
    EXPECT_EQ(std::get<std::string>(t.at(r, 0)), cases[r].at) << "row " << r;
    // An M text keeps its blanks.
    EXPECT_EQ(t.text(r, 1), cases[r].in) << "row " << r;
  }
  // Texts replaced by longer and shorter ones, again and again, keep reading
  // right while the arena is reused and compacted.
  for (int round = 0; round < 2000; ++round)
    for (size_t r = 0; r < std::size(cases); ++r)
      t.set(r, 1, std::string(static_cast<size_t>((round * 7 + r) % 40), 'a' + r));
  // Only the last round counts, round 1999, where (1999 * 7 + r) % 40 is 33 for row 0 and rises by
  // one per row. Row 7 wraps round to 0 and so ends with an empty text.
  for (size_t r = 0; r < std::size(cases); ++r)
    EXPECT_EQ(t.text(r, 1), std::string((1999 * 7 + r) % 40, 'a' + r)) << "row " << r;
  // Rows of one text share its bytes; changing one leaves the others.
  Table same("same", {{"m", ColumnType::kMemo, 0, 0}});
  for (int i = 0; i < 4; ++i) same.append(make_row(std::string("ACELASI TEXT")));
  same.set(1, 0, std::string("ALT"));
  same.set(2, 0, std::string("X"));
  // The new text is a prefix of the old one. Row 3 must still read the full text, so setting row 0
  // may not shorten what the two rows shared.
  same.set(0, 0, std::string("ACELASI"));
  EXPECT_EQ(std::string(same.text(0, 0)) + "|" + std::string(same.text(1, 0)) + "|" +
                std::string(same.text(2, 0)) + "|" + std::string(same.text(3, 0)),
            "ACELASI|ALT|X|ACELASI TEXT");
  // A text past the span's length field.
  const std::string long_text((size_t{1} << 24) + 3, 'x');
  // With 2^24 + 3 bytes the length does not fit in 24 bits. The texts set after it, in the next
  // row and then in the same one, show that the column goes on working around such a text.
  t.set(2, 1, long_text);
  t.set(3, 1, std::string("after"));
  EXPECT_EQ(t.text(2, 1), long_text);
  EXPECT_EQ(t.text(3, 1), "after");
  t.set(2, 1, std::string("short"));
  EXPECT_EQ(t.text(2, 1), "short");
}

TEST(TableStorageTest, ALateColumnOverManyRowsHoldsBlanksAroundItsValues) {
  constexpr size_t kRows = 100000;
  Table t("t", {{"nr", ColumnType::kInteger, 4, 0}});
  for (size_t r = 0; r < kRows; ++r) t.append(make_row(static_cast<int32_t>(r)));
  t.add_column({"cod", ColumnType::kChar, 3, 0});
  t.add_column({"suma", ColumnType::kNumeric, 10, 2});
  t.add_column({"zi", ColumnType::kDate, 8, 0});
  t.add_column({"b", ColumnType::kDouble, 8, 2});
  // Row 70000 is set before row 10, so the rows the column holds must grow towards the front, with
  // blanks filling the gap between the two.
  t.set(70000, 1, std::string("x"));
  t.set(10, 1, std::string("y"));
  t.set(99999, 2, Decimal(-5, 2));
  // Negative zero compares equal to 0.0, so a plain comparison with the blank would drop it. The
  // signbit check below tells the two apart.
  t.set(50, 4, -0.0);
  t.append_blank();
  ASSERT_EQ(t.row_count(), kRows + 1);
  // The bound is inclusive because the blank row appended above has index kRows.
  for (size_t r = 0; r <= kRows; ++r) {
    const std::string want = r == 70000 ? "x" : r == 10 ? "y" : "";
    ASSERT_EQ(t.text(r, 1), want) << r;
    ASSERT_EQ(t.decimal(r, 2), r == 99999 ? Decimal(-5, 2) : Decimal(0, 2)) << r;
    ASSERT_TRUE(t.date(r, 3).is_empty()) << r;
    ASSERT_EQ(std::signbit(t.real(r, 4)), r == 50) << r;
  }
  EXPECT_EQ(std::get<std::string>(t.at(0, 1)), "   ");
  EXPECT_EQ(std::get<Decimal>(t.at(5, 2)).to_fixed(2), "0.00");
  // Only row 99999 was ever set in this column, yet the convert function has to see the blank rows
  // too: each becomes the text "0", as row 3 shows.
  t.change_column(2, {"suma", ColumnType::kMemo, 0, 0},
                  [](const Value& v) { return Value(display_text(v)); });
  EXPECT_EQ(t.text(99999, 2), "-0.05");
  EXPECT_EQ(t.text(3, 2), "0");
  EXPECT_EQ(t.text(70000, 1), "x");
}

// Puts a number of 24 integer digits between two small ones. At 2 decimals it needs about 1.2 *
// 10^25 units, far more than an int64 can hold, and the rows before and after it must keep their
// values as well.
TEST(TableStorageTest, NumbersBeyondTheirFastFormStayExact) {
  Table t("t", {{"n", ColumnType::kNumeric, 40, 2}});
  t.append(make_row(Decimal(7, 2)));
  const Decimal big = *Decimal::parse("123456789012345678901234.5");  // no int64 units
  t.append(make_row(big));
  t.append(make_row(Decimal(-3, 1)));
  EXPECT_EQ(std::get<Decimal>(t.at(0, 0)).to_fixed(2), "0.07");
  EXPECT_EQ(std::get<Decimal>(t.at(1, 0)).to_fixed(2), "123456789012345678901234.50");
  // Decimal(-3, 1) is -0.3 and gains a decimal to fit the column.
  EXPECT_EQ(t.decimal(2, 0).to_fixed(2), "-0.30");
}

TEST(TableStorageTest, GatherTakesRowsInTheOrderGivenAndConformsAcrossColumns) {
  Table t("t", kEveryType);
  for (int k = 0; k < 5; ++k) t.append(every_type_row(k));
  // Row 4 comes twice, row 0 follows a later row and one row is missing, so neither order nor
  // uniqueness can be taken for granted.
  const size_t rows[] = {4, 0, 4, Table::kNoRow, 2};
  Table g = gathered(t, "g", rows);
  EXPECT_EQ(g.name(), "g");
  ASSERT_EQ(g.row_count(), 5u);
  for (size_t c = 0; c < g.column_count(); ++c)
    for (size_t i = 0; i < 5; ++i)
      EXPECT_EQ(g.at(i, c), rows[i] == Table::kNoRow ? Value{Null{}} : t.at(rows[i], c))
          << "column " << c << " row " << i;

  // Into columns of other descriptors: cut, rounded, widened as conform() has it.
  Table to("to", {{"c", ColumnType::kChar, 1, 0},
                  {"n", ColumnType::kNumeric, 10, 1},
                  {"i", ColumnType::kNumeric, 10, 2}});
  to.append(make_row(std::string("keep"), Decimal(1, 0), Decimal(2, 0)));
  // The blank rows start at index 1, after the row with "keep". A gather that does not start at
  // row 0 must leave that row as it is, and "k" in the text compared below shows that it does.
  const size_t first = to.append_blanks(2);
  const size_t from[] = {1, Table::kNoRow};
  // The source text is "c1" and this column has a width of 1, so the values cannot be taken as
  // they are and are conformed one at a time, leaving "c".
  to.gather_column(0, first, t, 0, from);
  to.gather_column(1, first, t, 2, from);
  to.gather_column(2, first, t, 3, from);
  EXPECT_EQ(display_text(to.at(0, 0)) + "|" + display_text(to.at(1, 0)) + "|" +
                display_text(to.at(1, 1)) + "|" + display_text(to.at(1, 2)),
            "k|c|1|2");
  EXPECT_EQ(std::get<Decimal>(to.at(1, 1)).to_fixed(1), "1.0");  // 1.01 rounded
  // The second source row is kNoRow, so row 2 is null in each column, whichever way the values
  // were carried over.
  EXPECT_TRUE(to.is_null(2, 0) && to.is_null(2, 1) && to.is_null(2, 2));
}

TEST(TableStorageTest, AColumnGatheredWholeHoldsWhatRowByRowGivesIt) {
  // Blank rows before and after the values (a window that starts late),
  // nulls, a number beyond the fast form, repeated and missing rows.
  Table t("t", kEveryType);
  // The table has 11 rows: 0 to 2 blank, 3 to 8 with values for k = 0 to 5, then 9 and 10 blank.
  // Row 5 is made null throughout and row 6 gets the large number in its N column.
  t.append_blanks(3);
  for (int k = 0; k < 6; ++k) t.append(every_type_row(k));
  t.append_blanks(2);
  for (size_t c = 0; c < t.column_count(); ++c) t.set(5, c, Null{});
  t.set(6, 2, *Decimal::parse("123456789012345678901234.5"));
  // Rows 10 and 0 lie after and before the values, 5 is the null row, 6 has the large number, and
  // 4 and 3 come twice in succession.
  const size_t rows[] = {10, 4, 4, Table::kNoRow, 0, 5, 6, 3, 3, 8};
  Table whole("whole", kEveryType);
  Table by_row("by_row", kEveryType);
  for (Table* to : {&whole, &by_row}) to->append_blanks(std::size(rows));
  for (size_t c = 0; c < t.column_count(); ++c) {
    // This call starts at row 0 of an empty column and fills it in one go. The loop after it
    // passes one row at a time, and from the second on `first` is above 0, so those values are set
    // singly.
    whole.gather_column(c, 0, t, c, rows);
    for (size_t i = 0; i < std::size(rows); ++i)
      by_row.gather_column(c, i, t, c, std::span<const size_t>(&rows[i], 1));
    for (size_t i = 0; i < std::size(rows); ++i) {
      EXPECT_EQ(whole.is_null(i, c), by_row.is_null(i, c)) << "column " << c << " row " << i;
      EXPECT_EQ(whole.at(i, c), by_row.at(i, c)) << "column " << c << " row " << i;
    }
  }
  // A C text goes into a wider C column as it is, padded to the new width.
  Table wide("wide", {{"c", ColumnType::kChar, 12, 0}});
  wide.append_blanks(2);
  const size_t two[] = {4, 3};
  wide.gather_column(0, 0, t, 0, two);
  EXPECT_EQ(wide.at(0, 0), Value{std::string("c1          ")});
  EXPECT_EQ(wide.text(1, 0), "c0");
}

TEST(TableStorageTest, DecimalsAndIntegersAreStoredConformedByEverySetter) {
  // Into every type of column, each row first made null: a decimal at the
  // N column's decimals, at others and beyond 64 bits, and integers (0
  // the blank), through set() and through the typed setters.
  const std::vector<Value> values = {Decimal(1234, 2), Decimal(12345, 3),
                                     *Decimal::parse("123456789012345678901234.5"),
                                     int32_t{7}, int32_t{0}, int32_t{-3}};
  Table typed("typed", kEveryType), by_value("by_value", kEveryType);
  for (Table* t : {&typed, &by_value}) t->append_blanks(values.size());
  // The table `typed` is filled through set_decimal() and set_integer(), `by_value` through set().
  // Both must give what conform() gives, also where the column is of another type than the number.
  for (size_t c = 0; c < kEveryType.size(); ++c) {
    for (size_t r = 0; r < values.size(); ++r) {
      // Starting from null makes each setter clear the null bit itself. The integer 0 tests this
      // best: where it conforms to the blank, the cell must still read as a value and not as null.
      for (Table* t : {&typed, &by_value}) t->set(r, c, Null{});
      if (const auto* d = std::get_if<Decimal>(&values[r]))
        typed.set_decimal(r, c, *d);
      else
        typed.set_integer(r, c, std::get<int32_t>(values[r]));
      by_value.set(r, c, values[r]);
      const Value expected = conform(kEveryType[c], values[r]);
      for (const Table* t : {&typed, &by_value}) {
        EXPECT_FALSE(t->is_null(r, c)) << t->name() << " column " << c << " row " << r;
        EXPECT_EQ(t->at(r, c), expected) << t->name() << " column " << c << " row " << r;
      }
    }
  }
}

TEST(TableStorageTest, ATextSetAgainInAGatheredColumnLeavesTheRowsThatViewItsBytes) {
  // Rows 0, 1 and 3 of the gathered column view the bytes of one text: a
  // shorter text set in row 1 must not be written over them.
  Table t("t", {{"m", ColumnType::kMemo, 0, 0}});
  t.append(make_row(std::string("alfa")));
  t.append(make_row(std::string("beta")));
  // The gathered column reads alfa, alfa, beta, alfa.
  const size_t rows[] = {0, 0, 1, 0};
  Table g = gathered(t, "g", rows);
  // Shorter than "alfa", so it would fit in the old place. "gamma" is longer than "beta" and does
  // not, which covers the other case.
  g.set_text(1, 0, "xy");
  g.set_text(2, 0, "gamma");
  EXPECT_EQ(g.text(0, 0), "alfa");
  EXPECT_EQ(g.text(1, 0), "xy");
  EXPECT_EQ(g.text(2, 0), "gamma");
  EXPECT_EQ(g.text(3, 0), "alfa");
}

TEST(TableStorageTest, AColumnJoinedFromPiecesHoldsWhatOneTableGivesIt) {
  // Rows of every type with blanks (a piece whose values start late, or
  // that holds none), nulls at the borders of the pieces, texts repeated
  // across a border, a number beyond the fast form and a long text.
  Table whole("whole", kEveryType);
  whole.append_blanks(3);
  for (int k = 0; k < 6; ++k) whole.append(every_type_row(k / 2));
  whole.append_blanks(4);
  for (int k = 0; k < 70; ++k) whole.append(every_type_row(k));
  // Row 4 ends a piece in the second list of cuts, and row 13 is a piece of its own there and
  // starts one in the third.
  for (size_t c = 0; c < whole.column_count(); ++c)
    for (size_t r : {size_t{4}, size_t{13}, size_t{80}}) whole.set(r, c, Null{});
  whole.set(20, 2, *Decimal::parse("123456789012345678901234.5"));
  whole.set(21, 1, std::string(20000000, 'x'));
  const size_t rows = whole.row_count();
  // Cut points: an empty piece, a piece of blanks alone, single rows.
  const std::vector<std::vector<size_t>> cuts = {
      {0, rows}, {0, 0, 5, 5, 13, 14, 64, rows}, {0, 3, 9, 13, rows}, {0, 1, 2, 3, 4, rows}};
  for (const std::vector<size_t>& cut : cuts) {
    for (size_t c = 0; c < whole.column_count(); ++c) {
      // Built anew for each column and each list of cuts, because join_column() moves the stores
      // out of the pieces.
      std::vector<Table> pieces;
      for (size_t p = 0; p + 1 < cut.size(); ++p) {
        pieces.emplace_back("piece", std::vector<Column>{kEveryType[c]});
        pieces.back().append_blanks(cut[p + 1] - cut[p]);
        // Blank cells are left unset, so a piece holds only what lies between its first and last
        // value or null. The piece of rows 0 to 4 thus starts late, and that of rows 9 to 12 holds
        // nothing.
        for (size_t r = cut[p]; r < cut[p + 1]; ++r)
          if (!whole.is_null(r, c) && whole.at(r, c) != blank_value(kEveryType[c]))
            pieces.back().set(r - cut[p], 0, whole.at(r, c));
          else if (whole.is_null(r, c))
            pieces.back().set(r - cut[p], 0, Null{});
      }
      Table joined("joined", kEveryType);
      joined.append_blanks(rows);
      // Each piece has a single column, whose index is 0 whatever column of the joined table it
      // fills.
      joined.join_column(c, pieces, 0);
      for (size_t r = 0; r < rows; ++r) {
        EXPECT_EQ(joined.is_null(r, c), whole.is_null(r, c)) << "column " << c << " row " << r;
        EXPECT_EQ(joined.at(r, c), whole.at(r, c)) << "column " << c << " row " << r;
      }
      // The joined column takes values as any other does.
      joined.set(rows - 1, c, every_type_row(3)[c]);
      // Row 16 of `whole` was made from k = 3, like the value just set in the last row. The row
      // before it must keep what the join gave it.
      EXPECT_EQ(joined.at(rows - 1, c), whole.at(16, c)) << "column " << c;
      EXPECT_EQ(joined.at(rows - 2, c), whole.at(rows - 2, c)) << "column " << c;
    }
  }
}

// Checks for each type listed that its blank is a value and not null, then how display_text()
// writes a double, a logical and a null.
TEST(ValueTest, NullDiffersFromEveryBlank) {
  for (ColumnType type :
       {ColumnType::kChar, ColumnType::kMemo, ColumnType::kNumeric, ColumnType::kInteger,
        ColumnType::kDouble, ColumnType::kDate, ColumnType::kDateTime, ColumnType::kLogical})
    EXPECT_FALSE(is_null(blank_value({"x", type, 3, 1}))) << static_cast<char>(type);
  EXPECT_EQ(display_text(Value{0.1}), "0.1");
  EXPECT_EQ(display_text(Value{true}), ".T.");
  EXPECT_EQ(display_text(Value{Null{}}), ".NULL.");
}

}  // namespace
}  // namespace tallevo
