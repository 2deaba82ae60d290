// The XLSX table importer: turns one worksheet of any XLSX workbook into a
// typed table, naming the columns from a header row and inferring and
// widening their types from the cells. Nothing here knows about invoices.
//
// The importer takes a typed request and returns the table as a value, or
// the error that tells why there is none; it shows nothing itself:
//
//   ImportRequest request;
//   request.path = "/x/Facturi.xlsx";
//   request.start_row = 2;
//   request.sheet = "sheet 1";
//   request.in_memory = request.sparse = true;
//   request.header = 1;
//   request.table_name = "facturitemp";
//   std::vector<Status> notices;
//   Result<ImportedTable> imported = import_xlsx(env, settings, request, notices);
//   for (const Status& notice : notices) show(dialogs, import_message(notice));
//
// The caller shows the notices, then the error. Where the arguments come
// as the system's importfromxlsx takes them, loose (each may be omitted or
// of another kind), request_from_arguments() makes the request of them:
// request_from_arguments({"/x/Facturi.xlsx", 2.0, "sheet 1", true, true,
// 1.0, "facturitemp"}) is the request above.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/executor/executor.h"
#include "platform/platform.h"
#include "platform/status/status.h"
#include "platform/table/arg.h"
#include "platform/table/table.h"
#include "platform/table/table_names.h"
#include "platform/zip/zip_archive.h"

namespace tallevo {

// What to import; the member initialisers are the defaults of the loose
// arguments of importfromxlsx (see request_from_arguments()).
struct ImportRequest {
  // The workbook. The extension of its file name becomes "xlsx" (a file
  // whose name differs from that only in the case of the extension is
  // taken too); no such file is "Nimic de importat".
  std::string path;
  // The first row to import, counted in rows whose first cell has a value.
  int start_row = 1;
  // A sheet name (compared trimmed and in lower case; empty: the first sheet
  // part), or a number from 1 in workbook order.
  std::variant<std::string, double> sheet = std::string();
  // True: the result is a table in memory; false: a DBF table file.
  bool in_memory = false;
  // True: cells placed by their reference; false: a row's cells in their order.
  bool sparse = false;
  // The row holding the column names, 0 for none; one at or below the start
  // row counts as none.
  int header = 0;
  // The requested name of the result (see ImportedTable::name).
  std::string table_name;
  // What one part may unpack to, and the pieces in which it is inflated.
  ZipLimits limits;
  // The executor whose threads work on the import: with several, each part
  // is inflated in a task of its own while the pieces before are scanned,
  // the sheet's rows are read in pieces in others, and its columns are
  // loaded and made in tasks. The result is the same for any number of
  // threads; null, the calling thread alone.
  Executor* executor = nullptr;
  // With several threads, the sheet's rows are read in pieces of about
  // this many bytes.
  size_t row_piece_size = size_t{256} << 10;
  // Names an in-memory result whose requested name gives none (empty, "?",
  // or no letter, digit or "_" in it), as TableNames::next() of the run's
  // generator does. Unset: the first name of TableNames(), the same on
  // every call.
  std::function<std::string()> generate_name;
  // Asks for the table file when the requested name is "?": given the
  // proposal, the chosen path, or empty text to take the default. Unset:
  // the default.
  std::function<std::string(const FileDialogRequest&)> choose_file;
};

// A successful import.
struct ImportedTable {
  // The result's name: the in-memory table's, or the table file's path as
  // it was settled (a relative one lies in the settings' default folder).
  std::string name;
  // The table, in memory mode; nullopt for a table file.
  std::optional<Table> table;
  // In column order, the names that the header cells gave the columns
  // before the clash rule told two of one name apart (two "Factura" cells
  // give the columns FACTURA and FACTURA1, and "FACTURA" twice here); empty
  // for a column without a header cell. Columns past the header row's last
  // cell have none.
  std::vector<std::string> header_names;
  // Cells taken in their order (sparse off): the reference of the first
  // cell, row by row, whose column by its reference is not its position in
  // its row ("J12" in a row that leaves out a cell before it); empty when
  // every cell read is in its place, and always with sparse on. The table
  // is the same either way.
  std::string misplaced_cell = "";
};

// Imports the sheet. Returns the result, or the error that ended the import;
// nothing is built or written then, a table file written before stays as it
// was. `notices` receives, in their order, the notices to show before the
// result or the error: an unreadable workbook part (kPartMissing,
// kPartDamaged, kPartTooLarge) before kImportSheetMissing, values that lost
// characters in the table file (kInexactValues). The parts are read straight
// from the workbook's archive, each whole and verified (kPartDamaged when
// one is damaged, kPartTooLarge when it breaks the limits); nothing is
// written but the table file. Running out of memory gives kImportOutOfMemory
// with the part (or workbook) being read.
[[nodiscard]] Result<ImportedTable> import_xlsx(Env& env, const Settings& settings,
                                                const ImportRequest& request,
                                                std::vector<Status>& notices);

// The box that the importer's front ends show for `status`, one of the
// import's codes: "Nimic de importat", "Prea multe coloane" and an
// unreadable workbook with title "Eroare", the notice of inexact values with
// "Atentie" and a warning icon, every other with "Error"; all but that
// notice with the stop icon.
Message import_message(const Status& status);

// The arguments of importfromxlsx in their order, each as its caller gave
// it; those left out from the right stay omitted.
struct ImportfromxlsxArguments {
  Arg lcfilename = {};    // text: path of the workbook
  Arg lnstartrows = {};   // number: first row to import
  Arg lcsheet = {};       // text or number: sheet name, or number from 1
  Arg llcursor = {};      // logical: true: in-memory table; false: a DBF table file
  Arg llemptycells = {};  // logical: true: cells placed by reference (sparse)
  Arg lnheader = {};      // number: row holding the column names, 0 for none
  Arg lctablename = {};   // text: requested name of the result
};

// The request that the arguments make. An argument omitted or of another
// kind takes the default of ImportRequest: a path that is no text is
// empty text ("Nimic de importat"), a sheet neither text nor number the
// first sheet part. A row (start or header) with a fraction reaches the
// next row, is held within the range of int, and NaN takes the default.
// The limits, threads and the name and file choosers keep their defaults;
// import_xlsx() applies the header rule.
ImportRequest request_from_arguments(const ImportfromxlsxArguments& arguments);

}  // namespace tallevo
