#include "platform/core/table.h"

#include <gtest/gtest.h>

namespace tallevo {
namespace {

TEST(TableTest, ConformsValuesToTheirColumns) {
  Table t("t", {{"cod", ColumnType::kChar, 5, 0},
                {"suma", ColumnType::kNumeric, 10, 2},
                {"nr", ColumnType::kInteger, 4, 0},
                {"zi", ColumnType::kDate, 8, 0}});
  t.append({std::string("RO123456"), *Decimal::parse("1.005"), 7.0, DateTime(*Date::from_ymd(2024, 1, 2), 60)});
  EXPECT_EQ(std::get<std::string>(t.at(0, 0)), "RO123");
  EXPECT_EQ(std::get<Decimal>(t.at(0, 1)).to_fixed(2), "1.01");
  EXPECT_EQ(std::get<int32_t>(t.at(0, 2)), 7);
  EXPECT_EQ(format_date(std::get<Date>(t.at(0, 3))), "02/01/2024");
  size_t r = t.append_blank();
  EXPECT_EQ(std::get<std::string>(t.at(r, 0)), "     ");
  EXPECT_TRUE(std::get<Date>(t.at(r, 3)).is_empty());
  t.set(r, 1, Null{});
  EXPECT_TRUE(is_null(t.at(r, 1)));
  EXPECT_EQ(t.column_index("SUMA"), 1u);
  EXPECT_FALSE(t.column_index("sum"));
}

TEST(ValueTest, NullDiffersFromEveryBlank) {
  for (ColumnType type : {ColumnType::kChar, ColumnType::kMemo, ColumnType::kNumeric,
                          ColumnType::kInteger, ColumnType::kDouble, ColumnType::kDate,
                          ColumnType::kDateTime, ColumnType::kLogical})
    EXPECT_FALSE(is_null(blank_value({"x", type, 3, 1}))) << static_cast<char>(type);
  EXPECT_EQ(display_text(Value{0.1}), "0.1");
  EXPECT_EQ(display_text(Value{true}), ".T.");
  EXPECT_EQ(display_text(Value{Null{}}), ".NULL.");
}

}  // namespace
}  // namespace tallevo
