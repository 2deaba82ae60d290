// Reconciliation, ledger mapping and the import workbook.
//
// Joins the SAGA export's headers and lines with the XLSX export's invoice
// numbers and addresses, assigns the revenue and VAT accounts, splits the
// invoice numbers into series and number and groups the lines into the
// result table Facturi, one row per invoice, VAT rate and revenue account;
// then writes Facturi as the workbook that the accounting program imports.
// Every step builds a new workspace table from earlier ones and leaves its
// inputs open; amounts are exact decimals, each line rounded to 2 decimals
// before any sum.
#pragma once

#include <string>

#include "platform/core/settings.h"

namespace tallevo {

// The workspace tables that the steps create, in step order; each stays
// open until the caller closes it.
inline constexpr char kSagaTable[] = "cFacturiSaga";
inline constexpr char kXlsTable[] = "cFacturiXls";
inline constexpr char kFacturiTable[] = "cFacturi";
inline constexpr char kResultTable[] = "Facturi";

// Step 1: cFacturiSaga from cAntet and cDetalii, one row per line with its
// header (a header without lines gives one row, null in the line columns).
// A field that the mapping reads and the tables lack shows "Fisierul xml nu
// are campul <field>" (title "Tallevo"; the first missing one, header fields
// before line fields) and returns false, creating nothing. Also false,
// without a message, when cAntet or cDetalii is not open.
[[nodiscard]] bool build_facturi_saga(Platform& platform);

// Step 2: cFacturiXls from the importer's result table `xls_table`: the
// columns FACTURA and ADRESA, turned into text when typed as number or date.
// A missing column shows "Fisierul xlsx nu are coloana <NAME>" (title
// "Tallevo"; FACTURA before ADRESA) and returns false, creating nothing.
// Also false, without a message, when `xls_table` is not open.
[[nodiscard]] bool build_facturi_xls(Platform& platform, const std::string& xls_table);

// Step 3: cFacturi from cFacturiSaga and cFacturiXls (an invoice number on
// several XLSX rows takes the first), with the number split, due dates and
// revenue and VAT accounts. Without cFacturiXls no address is joined (every
// adresa is null). An invoice number that cannot be split (the pattern's
// work limit, for a number of many thousands of digits) shows "Numarul
// facturii nu poate fi impartit in serie si numar: " and its first 50
// characters (title "Tallevo") and returns false, creating nothing. Also
// false, without a message, when cFacturiSaga is not open.
[[nodiscard]] bool build_facturi(Platform& platform);

// Step 4: Facturi from cFacturi, grouped by its first 20 columns with the
// sums of valftva and valtva, ordered by dataact (the empty date first),
// then nract. Returns false, without a message, when cFacturi is not open.
[[nodiscard]] bool build_facturi_result(Platform& platform);

// Writes the open table `facturi` to `output_path` as the import workbook:
// sheet "Sheet1", the column names in upper case in row 1, one row per
// record, the top row frozen. An existing file is replaced only by a
// complete new one, and never when it is read-only (see atomic_file.h).
// Returns whether the save completed (false as well when the table is not
// open or holds more than the sheet can take, in which case nothing is
// written); shows no message itself. When the save fails for a reason that
// the user can act on, `why` (when given) receives it as a line of text:
// "Folderul temporar <folder> nu poate fi folosit" when the temporary folder
// cannot take the staging files, "Rezultatul are mai mult de <n> de
// inregistrari, cat incape intr-o foaie" when the records do not fit the
// `max_rows` rows of a sheet (the header row included); else it is cleared.
// The workbook is compressed on `threads` threads (see
// XlsxWriter::set_threads), the same file for any number.
// Memory that runs out ends the call with std::bad_alloc, once nothing of
// the save is left.
[[nodiscard]] bool write_import_workbook(Platform& platform, const std::string& facturi,
                                         const std::string& output_path, std::string* why = nullptr,
                                         int max_rows = 1048576, int threads = 1);

}  // namespace tallevo
