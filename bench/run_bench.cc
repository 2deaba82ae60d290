// The whole run, stage by stage, on a pair of exports written by
// run_bench_gen (floor_bench measures its floor).
//
//   run_bench stages SAGA.xml EXPORT.xlsx   the driver's stages in order, timed
//
// Prints one line per stage: milliseconds, share of the total and the peak
// resident memory so far.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "ledger/ledger.h"
#include "platform/core/dialogs.h"
#include "platform/core/env.h"
#include "platform/core/settings.h"
#include "platform/core/workspace.h"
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

// Runs the stages of the conversion in the driver's order, closing each
// table where the driver closes it.
int run_stages(const std::string& saga, const std::string& xlsx) {
  std::unique_ptr<Env> env = new_posix_env();
  // Information boxes (the final message) go nowhere; warnings reach stderr.
  std::ostream discard(nullptr);
  std::unique_ptr<Dialogs> dialogs = new_batch_dialogs(discard, std::cerr, {});
  Workspace workspace(1);
  Settings settings;
  Platform platform{*env, *dialogs, workspace, settings};
  const std::string output = path_join(path_folder(xlsx), "facturi_mirun.xlsx");

  std::vector<Stage> stages;
  // Times one step, closing the tables it has finished with as the driver does.
  auto timed = [&](const char* name, auto step, std::vector<std::string> done_with = {}) {
    const Clock::time_point start = Clock::now();
    const bool ok = step();
    for (const std::string& table : done_with) workspace.close(table);
    stages.push_back({name, std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                      peak_rss_mb()});
    if (!ok) std::fprintf(stderr, "run_bench: %s failed\n", name);
    return ok;
  };
  const bool ok =
      timed("SAGA reader (cAntet, cDetalii)", [&] { return read_saga_export(platform, saga); }) &&
      timed("cFacturiSaga", [&] { return build_facturi_saga(platform); }, {"cAntet", "cDetalii"}) &&
      timed("XLSX importer (facturitemp)",
            [&] {
              return !importfromxlsx(platform, xlsx, 2, "sheet 1", true, true, 1, "facturitemp")
                          .empty();
            }) &&
      timed("cFacturiXls", [&] { return build_facturi_xls(platform, "facturitemp"); },
            {"facturitemp"}) &&
      timed("cFacturi (join, split, accounts)", [&] { return build_facturi(platform); },
            {kSagaTable, kXlsTable}) &&
      timed("Facturi (grouping, order)", [&] { return build_facturi_result(platform); },
            {kFacturiTable}) &&
      timed("import workbook",
            [&] { return write_import_workbook(platform, kResultTable, output); });
  print(stages);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "stages") == 0) return run_stages(argv[2], argv[3]);
  std::fprintf(stderr, "usage: run_bench stages SAGA.xml EXPORT.xlsx\n");
  return 2;
}
