/*
 * Checks that SlotRow puts values in slot order however they were assigned.
 */
#include <gtest/gtest.h>

#include "ledger/ledger_internal.h"

namespace tallevo {
namespace {

using namespace ledger_internal;

TEST(SlotRowTest, GivesTheValuesBySlotAndCatchesOneLeftOut) {
  SlotRow<kXlsColumnCount> row;
  row[kXlsAdresa] = std::string("STR. A");
  row[kXlsNrfact] = std::string("SB1");
  EXPECT_EQ(std::move(row).take(), (std::vector<Value>{std::string("SB1"), std::string("STR. A")}));

  // The slot kXlsAdresa stays unset. Only debug builds must die here; with NDEBUG the statement
  // merely runs.
  EXPECT_DEBUG_DEATH(
      {
        SlotRow<kXlsColumnCount> partial;
        partial[kXlsNrfact] = std::string("SB1");
        (void)std::move(partial).take();
      },
      "");
}

}  // namespace
}  // namespace tallevo
