/*
 * Draws 20000 names from one seeded generator and checks their shape and that none repeats.
 */
#include "platform/table/table_names.h"

#include <gtest/gtest.h>

#include <set>

namespace tallevo {
namespace {

TEST(TableNamesTest, GeneratedNamesAreUniqueAndWellFormed) {
  TableNames names(42);
  std::set<std::string> seen;
  for (int i = 0; i < 20000; ++i) {
    std::string n = names.next();
    ASSERT_EQ(n.size(), 10u);
    ASSERT_EQ(n[0], '_');
    for (char c : n.substr(1)) ASSERT_TRUE(std::isdigit(c) || std::isupper(c)) << n;
    // insert() gives false in `second` for a name already seen.
    ASSERT_TRUE(seen.insert(n).second) << n;
  }
}

}  // namespace
}  // namespace tallevo
