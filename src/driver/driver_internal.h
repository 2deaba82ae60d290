// Shared by the driver's stages: the fixed texts of the run, the stage
// functions that the driver calls (replaceable in tests) and the command
// line of the executable.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/status/status.h"
#include "platform/table/table.h"
#include "saga/saga.h"
#include "xlsximport/xlsximport.h"

namespace tallevo::driver {

inline constexpr char kOutputName[] = "facturi_mirun.xlsx";
inline constexpr char kOutOfMemory[] = "Memorie insuficienta";

// The name that the run asks of the importer for its result.
inline constexpr char kXlsResultTable[] = "facturitemp";

// What the run asks of the importer: the XLSX export at `path`, read on
// `executor` (null: on the calling thread alone).
ImportRequest xlsx_request(const std::string& path, Executor* executor);

// The stages in the order the run calls them, each with the signature of the
// subsystem function it stands for, and the observers of the run.
struct Stages {
  std::function<Result<SagaExport>(Env&, const std::string& path)> read_saga_export;
  std::function<Result<Table>(const Table& antet, const Table& detalii)> build_facturi_saga;
  // Imports the XLSX export as `request` says, with the boxes to show
  // before its result or error in `notices` (see xlsximport.h). May be
  // called in a task of the run's executor.
  std::function<Result<ImportedTable>(Env&, const Settings&, const ImportRequest& request,
                                      std::vector<Status>& notices)>
      import_xlsx;
  std::function<Result<Table>(const Table& xls)> build_facturi_xls;
  std::function<Result<Table>(const Table& saga, const Table* xls)> build_facturi;
  std::function<Table(const Table& facturi)> build_facturi_result;
  std::function<Status(const Table& facturi, Env&, const std::string& output_path)>
      write_import_workbook;

  // Each called when set: with cFacturiSaga, cFacturiXls and the importer's
  // result that cFacturiXls was built from, once it is built (the one moment
  // the run holds all three); with Facturi, once it is saved; with the name
  // of each table, as soon as the run lets go of it at its step.
  std::function<void(const Table& saga, const Table& xls, const Table& xlsx_rows)> exports_joined =
      nullptr;
  std::function<void(const Table& facturi)> saved = nullptr;
  std::function<void(const std::string& table)> released = nullptr;
};

// The box that the run shows for `status`: the run's own codes, the SAGA
// reader's, the ledger's and the save's as warnings titled with the
// program's caption; the importer's as import_message() words them.
Message message_of(const Status& status);

// The subsystems' own functions, each working on `executor` (null: on the
// calling thread alone).
Stages real_stages(Executor* executor = nullptr);

// `stages` with the report filled on the way, through its observers
// exports_joined and saved. A stage that fails adds nothing.
Stages with_report(Stages stages, ReconciliationReport& report);

// import_facturi over the given stages.
[[nodiscard]] bool run_import(Platform& platform, const RunOptions& options, const Stages& stages);

// Makes the program's folder the default folder. The run's other rules
// (text equality, dates, overwriting) need no setting: the code that
// applies them holds them.
void apply_run_settings(Platform& platform, const std::string& program_folder);

struct ChosenFiles {
  std::string saga;
  std::string xlsx;
};

// The two file-open dialogs with their extension tests. Returns nullopt when
// a dialog is cancelled (no message) or a file has the wrong extension (its
// warning shown); the second dialog is shown only after the first choice
// has passed.
std::optional<ChosenFiles> choose_files(Dialogs& dialogs);

// "facturi_mirun.xlsx" in the folder of `xlsx_path`.
std::string output_path(const std::string& xlsx_path);

// The stages on the chosen files, from reading the SAGA export to the final
// message. Returns true when the save completed. The run holds the tables
// and lets go of each at its step. With `threads` above 1 the XLSX export is
// imported on a thread of its own while the SAGA export is read; its boxes
// are still shown at its step, after the SAGA export has passed, and not at
// all when the SAGA export fails (the run then waits for the import to end
// and drops it). A stage's error is shown, once, and ends the run. A stage that
// runs out of memory (std::bad_alloc) ends the run with the warning
// "Memorie insuficienta", CR LF and the file that the stage was reading or
// writing (both exports for the mapping steps that join them).
[[nodiscard]] bool convert(Platform& platform, const Stages& stages, const ChosenFiles& files,
                           Executor* executor = nullptr);

// The command line of the executable.
struct CommandLine {
  enum class Mode { kInteractive, kBatch, kHelp, kVersion, kWrongUsage };
  Mode mode = Mode::kInteractive;
  std::string saga;  // batch mode: the paths as given
  std::string xlsx;
  bool report = false;  // batch mode: print the reconciliation report
  int threads = 1;      // --threads, else hardware_threads()
  std::string error;    // wrong usage: what was wrong
};

// The processors this process may use (see available_processors()), at
// least 1.
int hardware_threads();

// Parses the arguments after the program name.
CommandLine parse_command_line(const std::vector<std::string>& args);

// The short usage text, ending in a line break.
std::string usage_text();
// "tallevo <version>", ending in a line break.
std::string version_text();

// `path` resolved against `current_folder` when it is relative, without its
// "." components, each ".." taken away with the component before it where
// that is no symbolic link, and from the link's target where it is one (as
// the kernel goes up from a link); names that do not exist are kept as text.
// On Windows, which takes ".." as text itself, in its lexically normal form.
std::string resolve_path(const std::string& current_folder, const std::string& path);

// Whether the desktop dialogs can be shown: a display is named (DISPLAY or
// WAYLAND_DISPLAY) or a Qt platform is chosen (QT_QPA_PLATFORM). Each
// argument is the variable's value, or nullptr when it is unset; an empty
// value counts as unset.
bool has_display(const char* display, const char* wayland_display, const char* qt_qpa_platform);

}  // namespace tallevo::driver
