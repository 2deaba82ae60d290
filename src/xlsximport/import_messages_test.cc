/*
 * Checks the wording of the import's messages without running an import. A table pairs hand-built
 * statuses with the complete message expected for each, and one loop passes every status through
 * import_message and compares the results. No workbook, environment or dialog takes part, so a
 * failure here points to the wording alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "xlsximport/xlsximport.h"

namespace tallevo {
namespace {

// Each code of the import as its front ends show it: the text from the
// context, the title and the icon that the step gives it.
TEST(ImportMessagesTest, EachCodeIsWordedFromItsContext) {
  // Codes whose text depends on the context have a row for each branch. A missing sheet with no
  // part and one with part "  " both read "prima foaie", while " Nu " keeps its blanks inside the
  // quotes, because trimming only decides whether a name was given.
  const struct Case {
    // Designated initializers must follow the order in which StatusContext declares its fields,
    // hence file, field, row, count in the last row.
    Status status;
    // Written as text, icon, title and compared whole, so "Eroare" and "Error" are not
    // interchangeable.
    Message message;
  } cases[] = {
      {Status(StatusCode::kImportNothing), {"Nimic de importat", Icon::kStop, "Eroare"}},
      {Status(StatusCode::kImportUnreadable, {.file = "/x/F.xlsx"}),
       {"Fisierul xlsx nu poate fi citit: /x/F.xlsx", Icon::kStop, "Eroare"}},
      {Status(StatusCode::kImportTooManyColumns), {"Prea multe coloane", Icon::kStop, "Eroare"}},
      {Status(StatusCode::kImportSheetMissing),
       {"Foaie inexistenta\r\nFoaia cautata: prima foaie", Icon::kStop, "Error"}},
      {Status(StatusCode::kImportSheetMissing, {.part = "  "}),
       {"Foaie inexistenta\r\nFoaia cautata: prima foaie", Icon::kStop, "Error"}},
      {Status(StatusCode::kImportSheetMissing, {.part = " Nu "}),
       {"Foaie inexistenta\r\nFoaia cautata: \" Nu \"", Icon::kStop, "Error"}},
      {Status(StatusCode::kImportSheetMissing, {.value = "7.5"}),
       {"Foaie inexistenta\r\nFoaia cautata: numarul 7.5", Icon::kStop, "Error"}},
      {Status(StatusCode::kImportOutOfMemory, {.file = "sheet1.xml"}),
       {"Memorie insuficienta\r\nsheet1.xml", Icon::kStop, "Error"}},
      {Status(StatusCode::kPartMissing), {"Eroare la deschiderea", Icon::kStop, "Error"}},
      {Status(StatusCode::kPartMissing, {.part = "workbook.xml"}),
       {"Eroare la deschiderea workbook.xml", Icon::kStop, "Error"}},
      {Status(StatusCode::kPartDamaged, {.part = "sheet1.xml"}),
       {"Eroare la deschiderea sheet1.xml", Icon::kStop, "Error"}},
      {Status(StatusCode::kPartTooLarge, {.part = "styles.xml"}),
       {"Fisierul styles.xml din arhiva este prea mare", Icon::kStop, "Error"}},
      {Status(StatusCode::kTableWriteFailed, {.file = "/d/t.DBF"}),
       {"Eroare la scrierea /d/t.DBF", Icon::kStop, "Error"}},
      {Status(StatusCode::kMemoWriteFailed, {.file = "/d/t.fpt"}),
       {"Eroare la scrierea /d/t.fpt", Icon::kStop, "Error"}},
      {Status(StatusCode::kTableBusy, {.file = "t.DBF"}),
       {"Eroare la scrierea t.DBF\r\nTabelul este scris acum de alt import; incercati din nou",
        Icon::kStop, "Error"}},
      {Status(StatusCode::kInexactValues, {.file = "t", .field = "A", .row = 3, .count = 2}),
       {"2 valori din t au caractere pe care Windows-1250 nu le are, scrise \"?\"\r\nPrima: "
        "inregistrarea 3, campul A",
        Icon::kWarning, "Atentie"}},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the printed status tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(import_message(c.status), c.message) << to_string(c.status);
}

}  // namespace
}  // namespace tallevo
