// Reconciliation, ledger mapping and the import workbook.
//
// Joins the SAGA export's headers and lines with the XLSX export's invoice
// numbers and addresses, assigns the revenue and VAT accounts, splits the
// invoice numbers into series and number and groups the lines into the
// result table Facturi, one row per invoice, VAT rate and revenue account;
// then writes Facturi as the workbook that the accounting program imports.
// Every step builds a new workspace table from earlier ones.
#pragma once

#include <string>

#include "platform/core/settings.h"

namespace tallevo {

// Step 1: cFacturiSaga from cAntet and cDetalii. A header field that the
// mapping reads and cAntet lacks shows "Fisierul xml nu are campul <field>"
// (title "Tallevo") and returns false, creating nothing.
[[nodiscard]] bool build_facturi_saga(Platform& platform);

// Step 2: cFacturiXls from the importer's result table `xls_table`. A
// missing FACTURA or ADRESA column shows "Fisierul xlsx nu are coloana
// <NAME>" (title "Tallevo") and returns false, creating nothing.
[[nodiscard]] bool build_facturi_xls(Platform& platform, const std::string& xls_table);

// Step 3: cFacturi from cFacturiSaga and cFacturiXls (number split, due
// dates, revenue accounts). Returns false only when an input table is missing.
[[nodiscard]] bool build_facturi(Platform& platform);

// Step 4: Facturi from cFacturi, grouped and ordered by dataact, nract.
[[nodiscard]] bool build_facturi_result(Platform& platform);

// Writes the table `facturi` (the 22 columns of Facturi) to `output_path`
// as the import workbook, replacing an existing file only with a complete
// new one. Returns whether the save completed; shows no message itself.
[[nodiscard]] bool write_import_workbook(Platform& platform, const std::string& facturi,
                                         const std::string& output_path);

}  // namespace tallevo
