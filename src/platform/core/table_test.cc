/*
 * Checks Table through its public methods, on columns given at creation and on columns added once
 * rows exist, and then the blank, null and display rules of single values. The table tests build
 * small tables, change them and read the cells back. Many inputs are chosen so that conforming
 * alters them, which would reveal a path that stores a value unconformed.
 */
#include "platform/core/table.h"

#include <gtest/gtest.h>

#include "platform/core/text.h"

namespace tallevo {
namespace {

TEST(TableTest, ConformsValuesToTheirColumns) {
  Table t("t", {{"cod", ColumnType::kChar, 5, 0},
                {"suma", ColumnType::kNumeric, 10, 2},
                {"nr", ColumnType::kInteger, 4, 0},
                {"zi", ColumnType::kDate, 8, 0}});
  // Each value has to change on its way in: the text is cut to 5 characters, 1.005 rounds up to
  // 1.01, the double 7.0 becomes an integer and the date loses its time of day.
  t.append({std::string("RO123456"), *Decimal::parse("1.005"), 7.0,
            DateTime(*Date::from_ymd(2024, 1, 2), 60)});
  EXPECT_EQ(std::get<std::string>(t.at(0, 0)), "RO123");
  EXPECT_EQ(std::get<Decimal>(t.at(0, 1)).to_fixed(2), "1.01");
  EXPECT_EQ(std::get<int32_t>(t.at(0, 2)), 7);
  EXPECT_EQ(format_date(std::get<Date>(t.at(0, 3))), "02/01/2024");
  size_t r = t.append_blank();
  EXPECT_EQ(std::get<std::string>(t.at(r, 0)), "     ");
  EXPECT_EQ(t.text(0, 0), "RO123");
  // The cell holds five blanks, and text() trims them all, down to an empty view.
  EXPECT_EQ(t.text(r, 0), "");
  EXPECT_TRUE(std::get<Date>(t.at(r, 3)).is_empty());
  // Null must stay Null in a numeric column rather than turn into its blank, and the neighbouring
  // cell must not be touched.
  t.set(r, 1, Null{});
  EXPECT_TRUE(t.is_null(r, 1));
  EXPECT_FALSE(t.is_null(r, 0));
  EXPECT_EQ(t.column_index("SUMA"), 1u);
  // The start of a name is no match; the lengths must be equal.
  EXPECT_FALSE(t.column_index("sum"));
}

TEST(TableTest, ChangeColumnRewritesThatColumnAlone) {
  // Column 1 was added after rows were there, so both storages are covered.
  Table t("t", {{"a", ColumnType::kInteger, 4, 0}});
  t.append({int32_t{7}});
  t.add_column({"b", ColumnType::kDouble, 8, 2});
  t.append({int32_t{8}, 2.5});
  t.change_column(0, {"a", ColumnType::kNumeric, 10, 2});
  // Row 0 was never given a value in this column, so `convert` receives the old blank, a double 0.
  // Its text "0" differs from the empty memo blank and must be stored.
  t.change_column(1, {"b", ColumnType::kMemo, 0, 0},
                  [](const Value& v) { return Value(display_text(v)); });
  EXPECT_EQ(t.columns()[0].type, ColumnType::kNumeric);
  EXPECT_EQ(std::get<Decimal>(t.at(1, 0)).to_fixed(2), "8.00");
  EXPECT_EQ(std::get<std::string>(t.at(0, 1)), "0");
  EXPECT_EQ(std::get<std::string>(t.at(1, 1)), "2.5");
}

TEST(TableTest, MoveRowsFrom) {
  Table from("a", {{"nr", ColumnType::kDouble, 8, 15}, {"nume", ColumnType::kMemo, 4, 0}});
  from.append({2.0, std::string("unu")});
  from.append({300.0, std::string("doi")});
  // Same columns, no rows yet: the rows change hands, conformed to the new types.
  Table to("b", {{"nr", ColumnType::kInteger, 4, 0}, {"nume", ColumnType::kChar, 3, 0}});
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
  // `wider` already holds one row, so the two rows land at 1 and 2, and "doi", formerly row 1, is
  // read at row 2.
  wider.move_rows_from(to);
  ASSERT_EQ(wider.row_count(), 3u);
  EXPECT_EQ(std::get<std::string>(wider.at(2, 1)), "doi");
  EXPECT_TRUE(std::get<Date>(wider.at(2, 2)).is_empty());
}

TEST(TableTest, ReorderRowsMovesWholeRows) {
  Table t("t", {{"nume", ColumnType::kChar, 20, 0}, {"suma", ColumnType::kNumeric, 10, 2}});
  const char* names[] = {"Ionescu", "Popescu", "Georgescu"};
  for (int i = 0; i < 3; ++i) t.append({std::string(names[i]), Decimal::from_int(i)});
  // Expected are Georgescu, Ionescu, Popescu. The order is a cycle and not its own inverse, so
  // mixing up former and new row numbers would fail.
  t.reorder_rows({2, 0, 1});
  ASSERT_EQ(t.row_count(), 3u);
  const int want[] = {2, 0, 1};
  for (size_t r = 0; r < 3; ++r) {
    EXPECT_EQ(std::get<std::string>(t.at(r, 0)), pad_or_cut(names[want[r]], 20)) << "row " << r;
    EXPECT_EQ(std::get<Decimal>(t.at(r, 1)), Decimal::from_int(want[r])) << "row " << r;
  }
}

TEST(TableTest, AddedColumnsHoldBlanksUntilSetAndFollowTheirRows) {
  Table t("t", {{"nr", ColumnType::kInteger, 4, 0}});
  for (int32_t i = 0; i < 4; ++i) t.append({i});
  t.add_column({"cod", ColumnType::kChar, 3, 0});
  t.add_column({"nume", ColumnType::kMemo, 0, 0});
  ASSERT_EQ(t.column_count(), 3u);
  EXPECT_EQ(t.column_index("NUME"), 2u);
  EXPECT_EQ(std::get<std::string>(t.at(3, 1)), "   ");
  t.set(1, 1, std::string("ab"));
  // Row 3 is set before row 0, so the second entry has to go in ahead of the first to keep the
  // rows ascending.
  t.set(3, 2, std::string("trei"));
  t.set(0, 2, std::string("zero"));
  t.set(0, 2, std::string());  // back to the blank
  // The cells come out of column order and cover both stores. Column 1 is left out and must read
  // as three blanks.
  std::pair<size_t, Value> cells[] = {{2, std::string("patru")}, {0, int32_t{4}}};
  t.append_cells(cells);
  // "abcd" is cut to "abc", so conforming is checked for an added column too.
  t.append({int32_t{5}, std::string("abcd"), std::string("cinci")});
  ASSERT_EQ(t.row_count(), 6u);
  auto row = [&](size_t r) {
    return display_text(t.at(r, 0)) + "|" + display_text(t.at(r, 1)) + "|" +
           display_text(t.at(r, 2));
  };
  const char* want[] = {"0|   |", "1|ab |", "2|   |", "3|   |trei", "4|   |patru", "5|abc|cinci"};
  for (size_t r = 0; r < 6; ++r) EXPECT_EQ(row(r), want[r]) << r;

  // Column 2 has entries for rows 3, 4 and 5, which move to rows 1, 5 and 0, so the entries must
  // be sorted afresh.
  t.reorder_rows({5, 3, 1, 0, 2, 4});
  const size_t order[] = {5, 3, 1, 0, 2, 4};
  for (size_t r = 0; r < 6; ++r) EXPECT_EQ(row(r), want[order[r]]) << r;

  Table copy("c", {{"nr", ColumnType::kInteger, 4, 0},
                   {"cod", ColumnType::kChar, 3, 0},
                   {"nume", ColumnType::kMemo, 0, 0},
                   {"zi", ColumnType::kDate, 8, 0}});
  // The added columns of `t` force the move row by row, and "zi", which `t` lacks, must come out
  // blank.
  copy.move_rows_from(t);
  EXPECT_EQ(t.row_count(), 0u);
  ASSERT_EQ(copy.row_count(), 6u);
  // After the reordering, row 1 is the former row 3, the one that held "trei".
  EXPECT_EQ(display_text(copy.at(1, 2)), "trei");
  EXPECT_TRUE(std::get<Date>(copy.at(1, 3)).is_empty());
  // The emptied table keeps its three columns and starts again at row 0.
  t.append({int32_t{9}, std::string("x"), std::string("y")});
  EXPECT_EQ(row(0), "9|x  |y");
}

TEST(ValueTest, NullDiffersFromEveryBlank) {
  for (ColumnType type :
       {ColumnType::kChar, ColumnType::kMemo, ColumnType::kNumeric, ColumnType::kInteger,
        ColumnType::kDouble, ColumnType::kDate, ColumnType::kDateTime, ColumnType::kLogical})
    EXPECT_FALSE(is_null(blank_value({"x", type, 3, 1}))) << static_cast<char>(type);
  // 0.1 has no exact binary form, so this also checks that the text is the short one and not a
  // long expansion.
  EXPECT_EQ(display_text(Value{0.1}), "0.1");
  EXPECT_EQ(display_text(Value{true}), ".T.");
  EXPECT_EQ(display_text(Value{Null{}}), ".NULL.");
}

}  // namespace
}  // namespace tallevo
