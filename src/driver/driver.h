// The conversion driver, the program's only entry: one straight pass that
// applies the run-wide settings, sets the caption "Tallevo" (the title of
// its boxes; it has no window of its own), names the two exports needed,
// lets the user choose the SAGA XML export and the XLSX export (testing
// their extensions only), runs the stages in their fixed order (SAGA
// reader, mapping, XLSX importer, mapping, import workbook) and closes
// every work table as soon as the next stage has built what it needs from
// it. The import workbook "facturi_mirun.xlsx" is written beside the XLSX
// export.
#pragma once

#include <string>

#include "platform/executor/executor.h"
#include "platform/platform.h"

namespace tallevo {

struct ReconciliationReport;

struct RunOptions {
  // The folder of the program file; relative file names resolve there.
  std::string program_folder;
  // Batch mode leaves out the opening information message.
  bool show_intro = true;
  // When set, filled as the run goes (see ledger/report.h); the run itself
  // shows nothing more.
  ReconciliationReport* report = nullptr;
  // The threads of the run, which main() makes from --threads: with
  // several, the XLSX export is read while the SAGA export is, and the
  // readers, the ledger steps and the workbook's compression share out
  // their work on them; the outcome is the same for any number. Null: the
  // calling thread alone.
  Executor* executor = nullptr;
};

// Runs one conversion with the platform's dialogs. Returns true when the
// workbook was saved and the final message shown; false when the run ended
// early: a cancelled dialog (no message), a refused extension (its warning),
// a failed stage (its own message, once), a stage that ran out of memory
// (the warning "Memorie insuficienta" with the file it was reading or
// writing), or a failed save (the warning "Fisierul <path> nu a putut fi
// salvat", with a second line where the save knows why). No work table stays
// open, and no temporary file remains.
[[nodiscard]] bool import_facturi(Platform& platform, const RunOptions& options);

}  // namespace tallevo
