// The importer's message catalogue: every box that the import shows, worded
// from its code and context, with the title and icon each step gives it.
#include "platform/text/text.h"
#include "xlsximport/xlsximport.h"

namespace tallevo {
namespace {

// The second line of "Foaie inexistenta": the sheet that was looked for.
std::string sheet_looked_for(const StatusContext& c) {
  if (!c.value.empty()) return "Foaia cautata: numarul " + c.value;
  if (trim(c.part).empty()) return "Foaia cautata: prima foaie";
  return "Foaia cautata: \"" + c.part + "\"";
}

Message stop(std::string text, const char* title) {
  return Message{std::move(text), Icon::kStop, title};
}

}  // namespace

Message import_message(const Status& status) {
  const StatusContext& c = status.context();
  switch (status.code()) {
    case StatusCode::kImportNothing:
      return stop("Nimic de importat", "Eroare");
    case StatusCode::kImportUnreadable:
      return stop("Fisierul xlsx nu poate fi citit: " + c.file, "Eroare");
    case StatusCode::kImportTooManyColumns:
      return stop("Prea multe coloane", "Eroare");
    case StatusCode::kImportSheetMissing:
      return stop("Foaie inexistenta\r\n" + sheet_looked_for(c), "Error");
    case StatusCode::kImportOutOfMemory:
      return stop("Memorie insuficienta\r\n" + c.file, "Error");
    case StatusCode::kPartMissing:
      return stop("Eroare la deschiderea" + (c.part.empty() ? "" : " " + c.part), "Error");
    case StatusCode::kPartDamaged:
      return stop("Eroare la deschiderea " + c.part, "Error");
    case StatusCode::kPartTooLarge:
      return stop("Fisierul " + c.part + " din arhiva este prea mare", "Error");
    case StatusCode::kTableWriteFailed:
    case StatusCode::kMemoWriteFailed:
      return stop("Eroare la scrierea " + c.file, "Error");
    case StatusCode::kTableBusy:
      return stop("Eroare la scrierea " + c.file +
                      "\r\nTabelul este scris acum de alt import; incercati din nou",
                  "Error");
    case StatusCode::kInexactValues:
      return Message{std::to_string(c.count) + " valori din " + c.file +
                         " au caractere pe care Windows-1250 nu le are, scrise \"?\"\r\n"
                         "Prima: inregistrarea " +
                         std::to_string(c.row) + ", campul " + c.field,
                     Icon::kWarning, "Atentie"};
    default:
      // Not a code of the import: named as it is, so that the box still says
      // what failed.
      return stop(to_string(status), "Error");
  }
}

}  // namespace tallevo
