// The XLSX table importer: turns one worksheet of any XLSX workbook into a
// typed table, naming the columns from a header row and inferring and
// widening their types from the cells. Nothing here knows about invoices.
//
// The core takes a typed request and returns the table as a value, or the
// error that tells why there is none; it shows nothing itself:
//
//   ImportRequest request;
//   request.path = "/x/Facturi.xlsx";
//   request.start_row = 2;
//   request.sheet = "sheet 1";
//   request.in_memory = request.sparse = true;
//   request.header = 1;
//   request.table_name = "facturitemp";
//   std::vector<Error> notices;
//   Result<ImportedTable> imported = import_xlsx(env, settings, request, notices);
//
// The system's own operation, importfromxlsx(p, "/x/Facturi.xlsx", 2,
// "sheet 1", true, true, 1, "facturitemp"), is a thin adapter over it: it
// gives "facturitemp", an open workspace table.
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
#include "platform/zip/zip_archive.h"

namespace tallevo {

// What to import; the member initialisers are the defaults of the loose
// arguments of importfromxlsx.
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
  // or no letter, digit or "_" in it). Unset: "_" and nine characters.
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

// A row of the request (start_row, header) from a number as callers give
// it: a fraction reaches the next row; held within the range of int.
// `def` for NaN.
int request_row(double number, int def);

// Imports the sheet. Returns the result, or the error that ended the import
// (stop icon, title "Eroare" or "Error", as each step gives it); nothing is
// built or written then, a table file written before stays as it was.
// `notices` receives, in their order, the boxes to show before the result
// or the error: an unreadable workbook part before "Foaie inexistenta". The
// parts are read straight from the workbook's archive, each whole and
// verified ("Eroare la deschiderea NAME" when one is damaged, "Fisierul
// NAME din arhiva este prea mare" when it breaks the limits); nothing is
// written but the table file. Running out of memory gives "Memorie
// insuficienta" and the part (or workbook) being read.
[[nodiscard]] Result<ImportedTable> import_xlsx(Env& env, const Settings& settings,
                                                const ImportRequest& request,
                                                std::vector<Error>& notices);

// The loose-argument form (each may be omitted or of the wrong kind; the
// defaults of ImportRequest apply):
//   lcfilename   text     path of the workbook (required)
//   lnstartrows  number   first row to import (a fraction reaches the next)
//   lcsheet      text or number: sheet name, or number from 1
//   llcursor     logical  true: in-memory table; false: a DBF table file
//   llemptycells logical  true: cells placed by reference (sparse)
//   lnheader     number   row holding the column names, 0 for none
//   lctablename  text     requested name of the result
// Returns the result's name (the workspace table, which it opens, or the
// table file's path), or empty text after the boxes of the failure have
// been shown. Generated names come from the workspace; "?" for a table
// file asks with the save dialog. No setting is changed, and no table but
// the result is opened.
[[nodiscard]] std::string importfromxlsx(Platform& platform, const Arg& lcfilename,
                                         const Arg& lnstartrows = Arg(), const Arg& lcsheet = Arg(),
                                         const Arg& llcursor = Arg(),
                                         const Arg& llemptycells = Arg(),
                                         const Arg& lnheader = Arg(),
                                         const Arg& lctablename = Arg());
// The same within `limits` on what one part may unpack to, and on the
// pieces in which it is inflated (the defaults above).
[[nodiscard]] std::string importfromxlsx_within(
    Platform& platform, const ZipLimits& limits, const Arg& lcfilename,
    const Arg& lnstartrows = Arg(), const Arg& lcsheet = Arg(), const Arg& llcursor = Arg(),
    const Arg& llemptycells = Arg(), const Arg& lnheader = Arg(), const Arg& lctablename = Arg());

}  // namespace tallevo
