/*
 * Exercises the workspace through its public calls: lookup and replacement by name in any case,
 * moving tables in and out with their rows, and the shape and uniqueness of generated names.
 */
#include "platform/table/workspace.h"

#include <gtest/gtest.h>

#include <set>

namespace tallevo {
namespace {

TEST(WorkspaceTest, FindsTablesByNameInAnyCase) {
  Workspace ws;
  ws.create("cAntet", {{"nantet", ColumnType::kInteger, 4, 0}});
  EXPECT_NE(ws.find("CANTET"), nullptr);
  ws.create("other", {});
  // A table of the same name in another case takes the old one's place.
  ws.create("CANTET", {});
  // "other" now comes first, because the replacement is appended at the end and does not inherit
  // the old position.
  EXPECT_EQ(ws.open_tables(), (std::vector<std::string>{"other", "CANTET"}));
  EXPECT_EQ(ws.find("cantet")->column_count(), 0u);
  EXPECT_TRUE(ws.close("CAntet"));
  EXPECT_FALSE(ws.close("cAntet"));
  EXPECT_EQ(ws.open_tables(), std::vector<std::string>{"other"});
}

TEST(WorkspaceTest, TablesMoveInAndOutByValue) {
  Workspace ws;
  Table t("Facturi", {{"n", ColumnType::kInteger, 4, 0}});
  t.append({int32_t{3}});
  ws.create("facturi", {});
  ws.adopt(std::move(t));
  // The single row tells the adopted table from the empty one of the same name that it replaced.
  EXPECT_EQ(ws.find("FACTURI")->row_count(), 1u);
  std::optional<Table> out = ws.take("facturi");
  ASSERT_TRUE(out);
  EXPECT_EQ(std::get<int32_t>(out->at(0, 0)), 3);
  EXPECT_FALSE(ws.is_open("Facturi"));
  EXPECT_FALSE(ws.take("Facturi"));
}

TEST(WorkspaceTest, GeneratedNamesAreUniqueAndWellFormed) {
  Workspace ws(42);
  std::set<std::string> seen;
  for (int i = 0; i < 20000; ++i) {
    std::string n = ws.generate_name();
    ASSERT_EQ(n.size(), 10u);
    ASSERT_EQ(n[0], '_');
    for (char c : n.substr(1)) ASSERT_TRUE(std::isdigit(c) || std::isupper(c)) << n;
    // insert() gives false in `second` for a name already seen, so a repeat stops the test and
    // prints that name.
    ASSERT_TRUE(seen.insert(n).second) << n;
  }
}

}  // namespace
}  // namespace tallevo
