// The XLSX table importer: turns one worksheet of any XLSX workbook into a
// typed table, naming the columns from a header row and inferring and
// widening their types from the cells. Nothing here knows about invoices.
//
// Example: importfromxlsx(p, "/x/Facturi.xlsx", 2, "sheet 1", true, true, 1,
// "facturitemp") gives "facturitemp", an open workspace table.
#pragma once

#include <string>

#include "platform/core/arg.h"
#include "platform/core/settings.h"
#include "platform/zip/zip_archive.h"

namespace tallevo {

// Arguments (each may be omitted or of the wrong kind; the defaults apply):
//   lcfilename   text     path of the workbook (required)
//   lnstartrows  number   first row to import, counted in valued rows (1)
//   lcsheet      text or number: sheet name, or number from 1 ("": first)
//   llcursor     logical  true: in-memory table; false: a DBF table file (false)
//   llemptycells logical  true: cells placed by reference (sparse) (false)
//   lnheader     number   row holding the column names, 0 for none (0)
//   lctablename  text     requested name of the result ("")
// Returns the result's name (the workspace table, or the table file's path),
// or empty text after the failing step has shown its message box. The
// parts are read straight from the workbook's archive, each whole and
// verified ("Eroare la deschiderea NAME" when one is damaged, "Fisierul
// NAME din arhiva este prea mare" when it breaks the limits; nothing is
// built then); nothing is written but the table file. Running out of
// memory gives "Memorie insuficienta" and the part (or workbook) being
// read. No setting is changed, and no table but the result is left open.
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
