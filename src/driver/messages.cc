// The conversion's message catalogue: every box that a failed step of the
// run shows, worded from its code and context.
#include "driver/driver_internal.h"
#include "platform/os/env.h"
#include "platform/text/text.h"
#include "xlsximport/xlsximport.h"

namespace tallevo::driver {
namespace {

// The characters of a number that cannot be split that its warning shows.
constexpr size_t kShownNumberChars = 50;

// An invoice number as a message names it: cut to `limit` characters, with
// "..." when it is longer.
std::string shown_number(const std::string& number, uint64_t limit) {
  // With a limit of 50, a number of 50 characters is shown whole, and one of 51 becomes its first
  // 50 followed by "...", 53 in all. The limit counts the characters kept, not the length of the
  // text shown.
  return char_count(number) <= limit ? number : cut_chars(number, limit) + "...";
}

// An invoice of the SAGA export by its number, or by its ordinal when it
// has none.
std::string invoice_label(const StatusContext& c) {
  // A status without a value and with row 4 gives "cu numarul de ordine 4". The callers put the
  // word "factura" before it.
  return c.value.empty() ? "cu numarul de ordine " + std::to_string(c.row) : c.value;
}

// Expects at least one entry in values, as front() on an empty vector is undefined. count is how
// many invoices carry the first number; the rest of values are further repeated numbers, and
// other_count is how many more were left out of the list.
std::string repeated_numbers(const StatusContext& c) {
  const std::string& first = c.values.front();
  // An empty first entry stands for invoices without a number: a count of 2 gives "Fisierul xml
  // are 2 facturi fara numar".
  std::string text = "Fisierul xml are " + std::to_string(c.count) + " facturi " +
                     (first.empty() ? "fara numar" : "cu numarul " + shown_number(first, c.limit));
  if (c.values.size() > 1) {
    text += "\r\nAlte numere de factura repetate:";
    // Starts at 1 because the first number is already in the opening line. The values F1, F2 and
    // an empty one thus add " F2, (fara numar)" after the colon.
    for (size_t i = 1; i < c.values.size(); ++i)
      text += (i > 1 ? ", " : " ") + (c.values[i].empty() ? std::string("(fara numar)")
                                                          : shown_number(c.values[i], c.limit));
    // Reached only when the list has a second number, so other_count alone adds nothing to the
    // text.
    if (c.other_count > 0) text += " si inca " + std::to_string(c.other_count);
  }
  return text;
}

// The second line of a failed save, where the user can act on the cause;
// empty text when there is none to give.
std::string save_reason(const Status& status) {
  const StatusContext& c = status.context();
  switch (status.code()) {
    case StatusCode::kSaveTemporaryFolder:
      return "Folderul temporar " + c.value + " nu poate fi folosit";
    case StatusCode::kSaveTooManyRows:
      return "Rezultatul are mai mult de " + std::to_string(c.limit) +
             " de inregistrari, cat incape intr-o foaie";
    case StatusCode::kSaveReadOnly:
      return "Fisierul existent este doar pentru citire";
    case StatusCode::kSaveNameTooLong:
      return "Calea este prea lunga pentru numele temporar al salvarii";
    case StatusCode::kSaveNoSpace:
      return "Nu mai este loc pe disc";
    case StatusCode::kSaveNoPermission:
      // The folder is taken from the path of the output itself: for /o/facturi_mirun.xlsx the line
      // names /o.
      return "Nu aveti drept de scriere in folderul " + path_folder(c.file);
    case StatusCode::kSaveInUse:
      return "Fisierul este deschis in alt program; inchideti-l acolo si incercati din nou";
    // A code such as kSaveFailed ends here, and its box then has the first line alone.
    default:
      return "";
  }
}

// Words the codes that this catalogue knows and returns empty text for the others. message_of
// takes empty text as the sign to ask the importer, so a case added here must not return an empty
// string.
std::string text_of(const Status& status) {
  const StatusContext& c = status.context();
  // The start shared by the three unreadable cases; two of them add the cause in brackets after
  // the path.
  const std::string unreadable = "Fisierul xml nu poate fi citit: " + c.file;
  switch (status.code()) {
    case StatusCode::kOutputIsAnExport:
      return "Fisierul " + c.file + " ar inlocui un export citit\r\n" +
             "Mutati exportul in alt folder sau redenumiti-l";
    case StatusCode::kSagaUnreadable:
      return unreadable;
    case StatusCode::kSagaUnknownCharset:
      return unreadable + " (codificarea " + c.value + " nu este cunoscuta)";
    case StatusCode::kSagaUndecodable:
      return unreadable + " (textul nu este " + c.value + " valid)";
    case StatusCode::kSagaNoInvoices:
      return "Fisierul xml nu contine facturi";
    case StatusCode::kSagaCountsDiffer:
      // count holds the invoices and other_count the groups of lines.
      return "Fisierul xml are " + std::to_string(c.count) + " facturi si " +
             std::to_string(c.other_count) + " grupuri de linii";
    case StatusCode::kSagaOutOfOrder:
      return "Fisierul xml nu este valid: antetele si grupurile de linii nu alterneaza incepand "
             "cu factura " +
             std::to_string(c.row);
    case StatusCode::kSagaIncomplete:
      // Row 0 means that not even one invoice was read whole, so invoice_label is used only from
      // row 1 on.
      return "Fisierul xml este incomplet\r\n" +
             (c.row == 0 ? std::string("Nicio factura nu a fost citita intreaga")
                         : "Ultima factura citita intreaga este factura " + invoice_label(c));
    case StatusCode::kSagaBadHeader:
      return "Fisierul xml nu este valid: antetul facturii " + std::to_string(c.row) + ": " +
             c.detail;
    case StatusCode::kSagaBadLines:
      return "Fisierul xml nu este valid: liniile facturii " + std::to_string(c.row) + ": " +
             c.detail;
    case StatusCode::kSagaBadValue:
      return "Fisierul xml are o valoare invalida in factura " + invoice_label(c) + ", campul " +
             c.field + ": " + c.detail;
    case StatusCode::kSagaOutOfMemory:
      return std::string(kOutOfMemory) + "\r\nla citirea fisierului " + c.file;
    case StatusCode::kSagaFieldMissing:
      return "Fisierul xml nu are campul " + c.field;
    case StatusCode::kXlsxColumnMissing:
      return "Fisierul xlsx nu are coloana " + c.field;
    case StatusCode::kXlsxColumnTwice:
      return "Fisierul xlsx are mai multe coloane " + c.field;
    case StatusCode::kNrfactTooLong:
      // Here file is the kind of export that completes the sentence, such as "xlsx", and not a
      // path as in the save messages.
      return "Fisierul " + c.file + " are un numar de factura mai lung de " +
             std::to_string(c.limit) + " de caractere: " + shown_number(c.value, c.limit);
    case StatusCode::kInvoiceNumberRepeated:
      return repeated_numbers(c);
    case StatusCode::kInvoiceNumberUnsplittable:
      // The cut leaves no "..." behind, unlike shown_number: 60 digits and a letter show as the
      // first 50 digits.
      return "Numarul facturii nu poate fi impartit in serie si numar: " +
             cut_chars(c.value, kShownNumberChars);
    case StatusCode::kSeriesTooLong:
      // The number is shown uncut, and the two limits belong to the two parts: limit to the series
      // in characters, other_limit to the number in digits.
      return "Numarul facturii " + c.value + " nu incape in serie (cel mult " +
             std::to_string(c.limit) + " de caractere) si numar (cel mult " +
             std::to_string(c.other_limit) + " cifre)";
    case StatusCode::kSaveFailed:
    case StatusCode::kSaveTemporaryFolder:
    case StatusCode::kSaveTooManyRows:
    case StatusCode::kSaveReadOnly:
    case StatusCode::kSaveNameTooLong:
    case StatusCode::kSaveNoSpace:
    case StatusCode::kSaveNoPermission:
    case StatusCode::kSaveInUse:
    case StatusCode::kSaveOutOfMemory: {
      // Asked once for the whole group of save codes, so a new reason needs a case in save_reason,
      // and its code must be listed in this group too.
      const std::string reason = save_reason(status);
      return "Fisierul " + c.file + " nu a putut fi salvat" +
             (reason.empty() ? "" : "\r\n" + reason);
    }
    default:
      return "";
  }
}

}  // namespace

// The one way out of this catalogue: its own wording comes first, the importer's for a code it
// leaves empty. A code that neither switch case names therefore reaches import_message.
Message message_of(const Status& status) {
  std::string text = text_of(status);
  // The importer's codes are worded as the importer's own front end words them.
  if (text.empty()) return import_message(status);
  // Only the text is set; the icon and the title keep the defaults of Message, a warning titled
  // "Tallevo".
  return Message{std::move(text)};
}

}  // namespace tallevo::driver
