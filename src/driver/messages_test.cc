/*
 * Checks the wording of failed steps without running the conversion. Statuses are built by hand
 * with just the context fields their text uses, passed through message_of, and compared with the
 * complete message. A second test takes codes that belong to the importer and checks that they
 * come out exactly as import_message gives them.
 */
#include <gtest/gtest.h>

#include <string>

#include "driver/driver_internal.h"

namespace tallevo::driver {
namespace {

std::string repeat(char c, size_t n) { return std::string(n, c); }

// The texts that the catalogue composes from a context, each case named by
// its code; the end-to-end runs show the rest as the programs show them.
TEST(MessagesTest, EachCodeIsWordedFromItsContext) {
  // The first line that the save failures share. kSaveFailed must give it alone, while the codes
  // with a reason add a second line after "\r\n".
  const std::string saved = "Fisierul /o/facturi_mirun.xlsx nu a putut fi salvat";
  // One character over the limit of 50 used below. The last character differs from the rest, so
  // the expected text, 50 times A and then "...", shows that exactly the 1 was cut.
  const std::string k51 = repeat('A', 50) + "1";
  // A status and the full text expected for it. Context fields that a case leaves out keep their
  // defaults, and some cases rely on this: kSagaIncomplete without a row must say that no invoice
  // was read whole, while row 4 without a value must name the invoice by its ordinal.
  const struct Case {
    Status status;
    std::string text;
  } cases[] = {
      {Status(StatusCode::kSaveFailed, {.file = "/o/facturi_mirun.xlsx"}), saved},
      {Status(StatusCode::kSaveTemporaryFolder, {.file = "/o/facturi_mirun.xlsx", .value = "/t"}),
       saved + "\r\nFolderul temporar /t nu poate fi folosit"},
      {Status(StatusCode::kSaveTooManyRows, {.file = "/o/facturi_mirun.xlsx", .limit = 2}),
       saved + "\r\nRezultatul are mai mult de 2 de inregistrari, cat incape intr-o foaie"},
      {Status(StatusCode::kSaveReadOnly, {.file = "/o/facturi_mirun.xlsx"}),
       saved + "\r\nFisierul existent este doar pentru citire"},
      {Status(StatusCode::kSaveNameTooLong, {.file = "/o/facturi_mirun.xlsx"}),
       saved + "\r\nCalea este prea lunga pentru numele temporar al salvarii"},
      {Status(StatusCode::kSaveNoSpace, {.file = "/o/facturi_mirun.xlsx"}),
       saved + "\r\nNu mai este loc pe disc"},
      {Status(StatusCode::kSaveNoPermission, {.file = "/o/facturi_mirun.xlsx"}),
       saved + "\r\nNu aveti drept de scriere in folderul /o"},
      {Status(StatusCode::kSaveInUse, {.file = "/o/facturi_mirun.xlsx"}),
       saved + "\r\nFisierul este deschis in alt program; inchideti-l acolo si incercati din nou"},
      {Status(StatusCode::kInvoiceNumberRepeated,
              {.values = {"F1", "F2", ""}, .count = 3, .limit = 50}),
       "Fisierul xml are 3 facturi cu numarul F1\r\nAlte numere de factura repetate: F2, (fara "
       "numar)"},
      {Status(StatusCode::kInvoiceNumberRepeated, {.values = {""}, .count = 2, .limit = 50}),
       "Fisierul xml are 2 facturi fara numar"},
      {Status(StatusCode::kInvoiceNumberRepeated,
              {.values = {k51, "N1", "N2"}, .count = 2, .other_count = 1, .limit = 50}),
       "Fisierul xml are 2 facturi cu numarul " + repeat('A', 50) +
           "...\r\nAlte numere de factura repetate: N1, N2 si inca 1"},
      {Status(StatusCode::kNrfactTooLong, {.file = "xlsx", .value = k51, .limit = 50}),
       "Fisierul xlsx are un numar de factura mai lung de 50 de caractere: " + repeat('A', 50) +
           "..."},
      {Status(StatusCode::kSeriesTooLong, {.value = "S1", .limit = 20, .other_limit = 14}),
       "Numarul facturii S1 nu incape in serie (cel mult 20 de caractere) si numar (cel mult 14 "
       "cifre)"},
      {Status(StatusCode::kInvoiceNumberUnsplittable, {.value = repeat('7', 60) + "A"}),
       "Numarul facturii nu poate fi impartit in serie si numar: " + repeat('7', 50)},
      {Status(StatusCode::kSagaFieldMissing, {.field = "tva"}), "Fisierul xml nu are campul tva"},
      {Status(StatusCode::kXlsxColumnMissing, {.field = "ADRESA"}),
       "Fisierul xlsx nu are coloana ADRESA"},
      {Status(StatusCode::kXlsxColumnTwice, {.field = "FACTURA"}),
       "Fisierul xlsx are mai multe coloane FACTURA"},
      {Status(StatusCode::kSagaIncomplete),
       "Fisierul xml este incomplet\r\nNicio factura nu a "
       "fost citita intreaga"},
      {Status(StatusCode::kSagaIncomplete, {.row = 4}),
       "Fisierul xml este incomplet\r\nUltima factura citita intreaga este factura cu numarul de "
       "ordine 4"},
      {Status(StatusCode::kSagaBadValue, {.field = "Pret", .detail = "x", .row = 2}),
       "Fisierul xml are o valoare invalida in factura cu numarul de ordine 2, campul Pret: x"},
  };
  for (const Case& c : cases) {
    const Message shown = message_of(c.status);
    // The whole Message is compared, so each case also checks the warning icon and the title. The
    // status is printed on failure because the loop would not otherwise tell which case broke.
    EXPECT_EQ(shown, (Message{c.text, Icon::kWarning, "Tallevo"})) << to_string(c.status);
  }
}

// The importer's codes are worded by the importer's catalogue, with its
// titles and icons.
TEST(MessagesTest, TheImportersCodesAreWordedAsTheImporterWordsThem) {
  // The expected side is import_message itself, so the test checks the handing over and not the
  // wording: the importer may reword a text without breaking it. If the driver's catalogue gained
  // a different text for one of these codes, the two sides would differ. The last status carries a
  // file, a field, a row and a count, so its context has to arrive along with the code.
  for (const Status& status :
       {Status(StatusCode::kImportNothing), Status(StatusCode::kPartMissing),
        Status(StatusCode::kInexactValues, {.file = "t", .field = "A", .row = 3, .count = 2})})
    EXPECT_EQ(message_of(status), import_message(status)) << to_string(status);
}

}  // namespace
}  // namespace tallevo::driver
