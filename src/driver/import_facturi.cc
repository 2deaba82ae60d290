/*
 * Binds the stages of the conversion to their real implementations and starts the run. real_stages
 * wraps each implementation in a callable, import_facturi adds the report where one is asked for,
 * and run_import drives the stages. The executor is captured as a bare pointer, so it must outlive
 * the stages.
 */
#include "driver/driver_internal.h"
#include "ledger/ledger.h"
#include "saga/saga.h"
#include "xlsximport/xlsximport.h"

namespace tallevo {

driver::Stages driver::real_stages(Executor* executor) {
  SagaReadOptions saga;
  saga.executor = executor;
  return Stages{
      .read_saga_export =
          [saga](Env& env, const std::string& path) {
            return tallevo::read_saga_export(env, path, saga);
          },
      .build_facturi_saga =
          [executor](const Table& antet, const Table& detalii) {
            return tallevo::build_facturi_saga(antet, detalii, {.executor = executor});
          },
      .import_xlsx =
          [](Env& env, const Settings& settings, const ImportRequest& request,
             std::vector<Status>& notices) -> Result<ImportedTable> {
            Result<ImportedTable> imported = tallevo::import_xlsx(env, settings, request, notices);
            // A failed import is passed on first, because only a successful one has header names
            // to check.
            if (!imported.ok()) return imported;
            // A doubled column would have the mapping read one of the two.
            if (Status headers = check_xlsx_headers(imported->header_names); !headers.ok())
              return headers;
            return imported;
          },
      .build_facturi_xls =
          [executor](const Table& xls) {
            return tallevo::build_facturi_xls(xls, {.executor = executor});
          },
      .build_facturi =
          [executor](const Table& saga, const Table* xls) {
            return tallevo::build_facturi(saga, xls, {.executor = executor});
          },
      .build_facturi_result =
          [executor](const Table& facturi) {
            return tallevo::build_facturi_result(facturi, {.executor = executor});
          },
      .write_import_workbook =
          [executor](const Table& facturi, Env& env, const std::string& output) {
            return tallevo::write_import_workbook(facturi, env, output, {.executor = executor});
          },
  };
}

bool import_facturi(Platform& platform, const RunOptions& options) {
  driver::Stages stages = driver::real_stages(options.executor);
  // The report is handed over by reference and wraps the stages before the run starts, so the
  // caller's object must live until run_import returns. Without a report the stages run unwrapped.
  if (options.report) stages = driver::with_report(std::move(stages), *options.report);
  return driver::run_import(platform, options, stages);
}

}  // namespace tallevo
