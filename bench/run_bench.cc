// The whole run, stage by stage, on a pair of exports written by
// run_bench_gen (floor_bench measures its floor).
//
//   run_bench stages SAGA.xml EXPORT.xlsx [THREADS]
//
// runs the driver's stages in order, timed, the SAGA reader, the XLSX
// importer, the ledger's steps and the workbook on THREADS threads (1 when
// not given). The importer runs after the SAGA reader here, not alongside it.
//
// Prints one line per stage: milliseconds, share of the total and the peak
// resident memory so far.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/driver_internal.h"
#include "ledger/ledger.h"
#include "platform/dialogs/dialogs.h"
#include "platform/os/env.h"
#include "platform/platform.h"
#include "saga/saga.h"
#include "xlsximport/xlsximport.h"

using namespace tallevo;

namespace {

using Clock = std::chrono::steady_clock;

long peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

struct Stage {
  std::string name;
  double ms;
  long peak_mb;
};

void print(const std::vector<Stage>& stages) {
  double total = 0;
  for (const Stage& s : stages) total += s.ms;
  for (const Stage& s : stages)
    std::printf("%-34s %9.1f ms %5.1f %%   peak %5ld MB\n", s.name.c_str(), s.ms,
                total > 0 ? 100 * s.ms / total : 0.0, s.peak_mb);
  std::printf("%-34s %9.1f ms\n", "total", total);
}

// Runs the stages of the conversion in the driver's order, letting go of
// each table where the driver lets go of it.
int run_stages(const std::string& saga, const std::string& xlsx, int threads) {
  Executor executor(threads);
  const LedgerOptions ledger{.executor = &executor};
  SagaReadOptions saga_options;
  saga_options.executor = &executor;
  std::unique_ptr<Env> env = new_posix_env();
  // Information boxes (the final message) go nowhere; warnings reach stderr.
  std::ostream discard(nullptr);
  std::unique_ptr<Dialogs> dialogs = new_batch_dialogs(discard, std::cerr, {});
  Settings settings;
  const std::string output = path_join(path_folder(xlsx), "facturi_mirun.xlsx");

  std::optional<SagaExport> exports;
  std::optional<Table> facturi_saga, facturitemp, facturi_xls, facturi, result;
  // Keeps the table a step built, or shows its error.
  auto keep = [&](auto& held, auto built) {
    if (!built.ok()) return show(*dialogs, driver::message_of(built.status()));
    held = std::move(built).value();
    return true;
  };
  std::vector<Stage> stages;
  // Times one step and the release of the tables it has finished with.
  auto timed = [&](const char* name, auto step, auto*... done_with) {
    const Clock::time_point start = Clock::now();
    const bool ok = step();
    (done_with->reset(), ...);
    stages.push_back({name, std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                      peak_rss_mb()});
    if (!ok) std::fprintf(stderr, "run_bench: %s failed\n", name);
    return ok;
  };
  const bool ok =
      timed("SAGA reader (cAntet, cDetalii)",
            [&] { return keep(exports, read_saga_export(*env, saga, saga_options)); }) &&
      timed(
          "cFacturiSaga",
          [&] {
            return keep(facturi_saga, build_facturi_saga(exports->antet, exports->detalii, ledger));
          },
          &exports) &&
      timed("XLSX importer (facturitemp)",
            [&] {
              std::vector<Status> notices;
              Result<ImportedTable> imported =
                  import_xlsx(*env, settings, driver::xlsx_request(xlsx, &executor), notices);
              for (const Status& notice : notices) show(*dialogs, import_message(notice));
              if (!imported.ok()) return show(*dialogs, import_message(imported.status()));
              facturitemp = std::move(imported).value().table;
              return true;
            }) &&
      timed(
          "cFacturiXls", [&] { return keep(facturi_xls, build_facturi_xls(*facturitemp, ledger)); },
          &facturitemp) &&
      timed(
          "cFacturi (join, split, accounts)",
          [&] { return keep(facturi, build_facturi(*facturi_saga, &*facturi_xls, ledger)); },
          &facturi_saga, &facturi_xls) &&
      timed(
          "Facturi (grouping, order)",
          [&] {
            result = build_facturi_result(*facturi, ledger);
            return true;
          },
          &facturi) &&
      timed("import workbook", [&] {
        const Status saved = write_import_workbook(*result, *env, output, {.executor = &executor});
        return saved.ok() || show(*dialogs, driver::message_of(saved));
      });
  print(stages);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "stages") == 0)
    return run_stages(argv[2], argv[3], argc == 5 ? std::max(1, std::atoi(argv[4])) : 1);
  std::fprintf(stderr, "usage: run_bench stages SAGA.xml EXPORT.xlsx [THREADS]\n");
  return 2;
}
