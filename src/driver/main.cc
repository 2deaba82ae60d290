// The executable: the only place that builds the real operating system, the
// settings and the dialogs. Without arguments it shows the desktop dialogs;
// with --saga and --xlsx it runs in batch mode and prints every box, and
// with --report the reconciliation report after them.
#include <iostream>

#include "driver/desktop.h"
#include "driver/driver_internal.h"
#include "ledger/report.h"
#include "platform/os/process.h"
#include "platform/os/signal_cleanup.h"

namespace {

using tallevo::driver::CommandLine;

int run(tallevo::Env& env, tallevo::Dialogs& dialogs, tallevo::RunOptions options) {
  tallevo::Settings settings;
  tallevo::Platform platform{env, dialogs, settings};
  // The stages report their own shortage of memory; this covers the rest of
  // the run (the dialogs, the settings).
  try {
    return tallevo::import_facturi(platform, options) ? 0 : 1;
  } catch (const std::bad_alloc&) {
    dialogs.message_box(tallevo::driver::kOutOfMemory, tallevo::Icon::kWarning, tallevo::kCaption);
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  tallevo::install_signal_cleanup();
  tallevo::set_up_console_output();
  const CommandLine command =
      tallevo::driver::parse_command_line(tallevo::command_arguments(argc, argv));
  switch (command.mode) {
    case CommandLine::Mode::kHelp:
      std::cout << tallevo::driver::usage_text();
      return 0;
    case CommandLine::Mode::kVersion:
      std::cout << tallevo::driver::version_text();
      return 0;
    case CommandLine::Mode::kWrongUsage:
      std::cerr << "tallevo: " << command.error << "\n" << tallevo::driver::usage_text();
      return 2;
    case CommandLine::Mode::kBatch:
    case CommandLine::Mode::kInteractive:
      break;
  }

  std::unique_ptr<tallevo::Env> env = tallevo::new_system_env();
  tallevo::RunOptions options{tallevo::program_folder(argv[0])};
  // The run's only threads: at most command.threads, this one included.
  tallevo::Executor executor(command.threads);
  options.executor = &executor;
  if (command.mode == CommandLine::Mode::kBatch) {
    const std::string here = tallevo::current_folder();
    std::unique_ptr<tallevo::Dialogs> dialogs =
        tallevo::new_batch_dialogs(std::cout, std::cerr,
                                   {tallevo::driver::resolve_path(here, command.saga),
                                    tallevo::driver::resolve_path(here, command.xlsx)});
    options.show_intro = false;
    tallevo::ReconciliationReport report;
    if (command.report) options.report = &report;
    const int status = run(*env, *dialogs, options);
    if (!command.report || status != 0) return status;
    std::cout << tallevo::report_text(report) << std::flush;
    return tallevo::totals_agree(report) && std::cout.good() ? 0 : 1;
  }

  std::unique_ptr<tallevo::driver::Desktop> desktop =
      tallevo::driver::open_desktop(argc, argv, std::cerr);
  if (!desktop) return 2;
  return run(*env, desktop->dialogs(), options);
}
