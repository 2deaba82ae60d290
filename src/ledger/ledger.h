// Reconciliation, ledger mapping and the import workbook.
//
// Joins the SAGA export's headers and lines with the XLSX export's invoice
// numbers and addresses, assigns the revenue and VAT accounts, splits the
// invoice numbers into series and number and groups the lines into the
// result table Facturi, one row per invoice, VAT rate and revenue account;
// then writes Facturi as the workbook that the accounting program imports.
// Every step takes the tables it reads and returns the table it builds, or
// the error that kept it from being built; none shows a box. Amounts are
// exact decimals, each line rounded to 2 decimals before any sum.
//
//   Result<Table> saga = build_facturi_saga(antet, detalii);
//   if (!saga.ok()) return saga.status();
#pragma once

#include <string>
#include <vector>

#include "platform/executor/executor.h"
#include "platform/os/env.h"
#include "platform/status/status.h"
#include "platform/table/table.h"
#include "platform/xlsxwriter/xlsx_writer.h"

namespace tallevo {

// The names of the tables that the steps build, in step order.
inline constexpr char kSagaTable[] = "cFacturiSaga";
inline constexpr char kXlsTable[] = "cFacturiXls";
inline constexpr char kFacturiTable[] = "cFacturi";
inline constexpr char kResultTable[] = "Facturi";

struct LedgerOptions {
  // The executor of a step's tasks: its joins, grouping and ordering, its
  // columns (built in ranges of rows) and the split of the invoice numbers;
  // the tables, and the first error, are the same for any number of
  // threads. Null: the calling thread alone.
  Executor* executor = nullptr;
};

// Step 1: cFacturiSaga from the SAGA reader's cAntet and cDetalii, one row
// per line with its header (a header without lines gives one row, null in
// the line columns). A field that the mapping reads and the tables lack
// gives kSagaFieldMissing (the first missing one, header fields before line
// fields). An invoice number that several headers carry (trailing blanks
// aside), whose invoices would all take the one address of that number,
// gives kInvoiceNumberRepeated: the first such number and how many
// invoices carry it, the next ten repeated numbers and how many more there
// are; its limit is the 50 characters by which a number is named.
Result<Table> build_facturi_saga(const Table& antet, const Table& detalii,
                                 const LedgerOptions& options = {});

// Step 2: cFacturiXls from the importer's result `xls`: the columns FACTURA
// and ADRESA, turned into text when typed as number or date. A missing
// column gives kXlsxColumnMissing (FACTURA before ADRESA); an invoice
// number longer than the 50 characters that cFacturiXls holds,
// kNrfactTooLong for file "xlsx" (the first such row, trimmed).
Result<Table> build_facturi_xls(const Table& xls, const LedgerOptions& options = {});

// Before step 2, the names that the header cells of the XLSX export gave
// its columns (before the importer told two of one name apart):
// kXlsxColumnTwice when a column that step 2
// reads (FACTURA before ADRESA) is named by two cells or more, compared
// without regard to letter case, since step 2 would take one of them.
Status check_xlsx_headers(const std::vector<std::string>& header_names);

// Step 3: cFacturi from cFacturiSaga and cFacturiXls (an invoice number on
// several XLSX rows takes the first), with the number split, due dates and
// revenue and VAT accounts. Without `xls` (nullptr) no address is joined
// (every adresa is null). An invoice number that cannot be split (the
// pattern's work limit, for a number of many thousands of digits) gives
// kInvoiceNumberUnsplittable; one longer than 50 characters (trailing
// blanks aside), which no XLSX number can match, kNrfactTooLong for file
// "xml"; one whose series, once the number is taken off, is longer than the
// 20 characters of serie_act, kSeriesTooLong (limits 20 and 14 digits).
// The first row in order that fails gives its error. REQUIRES:
// `saga` and `xls` are what steps 1 and 2 built.
Result<Table> build_facturi(const Table& saga, const Table* xls, const LedgerOptions& options = {});

// Step 4: Facturi from cFacturi, grouped by its first 20 columns with the
// sums of valftva and valtva, ordered by dataact (the empty date first),
// then nract. REQUIRES: `facturi` is what step 3 built.
Table build_facturi_result(const Table& facturi, const LedgerOptions& options = {});

struct WorkbookOptions {
  // Rows of the sheet, the header row included; more records are not saved.
  int max_rows = XlsxWriter::kMaxRows;
  // The executor whose threads write the sheet's XML and compress it (see
  // XlsxWriter::set_executor and set_rows); the file is the same for any
  // number of threads. Null: the calling thread alone.
  Executor* executor = nullptr;
};

// Writes `facturi` to `output_path` as the import workbook: sheet "Sheet1",
// the column names in upper case in row 1, one row per record, the top row
// frozen. An existing file is replaced only by a complete new one, and
// never when it is read-only (see atomic_file.h). When the save does not
// complete, nothing is written and the error, with `output_path` as its
// file, is the kSave code of the reason: kSaveTemporaryFolder (the
// temporary folder cannot take the staging files), kSaveTooManyRows (the
// records do not fit the sheet's `max_rows` rows, the limit max_rows - 1),
// kSaveReadOnly, kSaveNameTooLong, kSaveNoSpace, kSaveNoPermission or
// kSaveInUse (the workbook itself could not be made, written or put in
// place), kSaveFailed for any other.
// Memory that runs out ends the call with std::bad_alloc, once nothing of
// the save is left.
Status write_import_workbook(const Table& facturi, Env& env, const std::string& output_path,
                             const WorkbookOptions& options = {});

}  // namespace tallevo
