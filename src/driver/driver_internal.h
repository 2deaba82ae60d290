// Shared by the driver's stages: the fixed texts of the run, the stage
// functions that the driver calls (replaceable in tests) and the command
// line of the executable.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/core/arg.h"

namespace tallevo::driver {

inline constexpr char kOutputName[] = "facturi_mirun.xlsx";
inline constexpr char kOutOfMemory[] = "Memorie insuficienta";

// The work tables that the run closes besides the mapping's (ledger.h names
// those): the SAGA reader's headers and lines, and the name that the run
// asks of the importer for its result.
inline constexpr char kXlsResultTable[] = "facturitemp";

// The stages in the order the run calls them; each has the signature of the
// subsystem function it stands for.
struct Stages {
  std::function<bool(Platform&, const std::string&)> read_saga_export;
  std::function<bool(Platform&)> build_facturi_saga;
  std::function<std::string(Platform&, const Arg&, const Arg&, const Arg&, const Arg&, const Arg&,
                            const Arg&, const Arg&)>
      importfromxlsx;
  std::function<bool(Platform&, const std::string&)> build_facturi_xls;
  std::function<bool(Platform&)> build_facturi;
  std::function<bool(Platform&)> build_facturi_result;
  // The last argument receives why a failed save failed, when the stage can
  // say (else it is left empty).
  std::function<bool(Platform&, const std::string&, const std::string&, std::string&)>
      write_import_workbook;
};

// The subsystems' own functions; the import workbook is compressed on
// `threads` threads.
Stages real_stages(int threads = 1);

// `stages` with the report filled on the way: the exports once cFacturiXls
// is built (while cFacturiSaga and the importer's result are still open),
// the result once Facturi is saved. A stage that fails adds nothing.
Stages with_report(Stages stages, ReconciliationReport& report);

// import_facturi over the given stages.
[[nodiscard]] bool run_import(Platform& platform, const RunOptions& options, const Stages& stages);

// Makes the program's folder the default folder and closes every open
// table. The run's other rules (text equality, dates, overwriting) need no
// setting: the code that applies them holds them.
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
// message. Returns true when the save completed; every work table is closed
// on return. A stage that runs out of memory (std::bad_alloc) ends the run
// with the warning "Memorie insuficienta", CR LF and the file that the stage
// was reading or writing (both exports for the mapping steps that join
// them); a failed save whose stage says why adds CR LF and that reason to
// "Fisierul <path> nu a putut fi salvat".
[[nodiscard]] bool convert(Platform& platform, const Stages& stages, const ChosenFiles& files);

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

// The hardware's thread count, at least 1.
int hardware_threads();

// Parses the arguments after the program name.
CommandLine parse_command_line(const std::vector<std::string>& args);

// The short usage text, ending in a line break.
std::string usage_text();
// "tallevo <version>", ending in a line break.
std::string version_text();

// `path` resolved against `current_folder` when it is relative, in its
// lexically normal form.
std::string resolve_path(const std::string& current_folder, const std::string& path);

// Whether the desktop dialogs can be shown: a display is named (DISPLAY or
// WAYLAND_DISPLAY) or a Qt platform is chosen (QT_QPA_PLATFORM). Each
// argument is the variable's value, or nullptr when it is unset; an empty
// value counts as unset.
bool has_display(const char* display, const char* wayland_display, const char* qt_qpa_platform);

}  // namespace tallevo::driver
