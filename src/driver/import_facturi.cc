#include "driver/driver_internal.h"
#include "ledger/ledger.h"
#include "saga/saga.h"
#include "xlsximport/xlsximport.h"

namespace tallevo {

driver::Stages driver::real_stages(int threads) {
  SagaReadOptions saga;
  saga.threads = static_cast<unsigned>(threads);
  return Stages{
      .read_saga_export =
          [saga](Env& env, const std::string& path) {
            return tallevo::read_saga_export(env, path, saga);
          },
      .build_facturi_saga =
          [threads](const Table& antet, const Table& detalii) {
            return tallevo::build_facturi_saga(antet, detalii, {.threads = threads});
          },
      .import_xlsx =
          [](Env& env, const Settings& settings, const ImportRequest& request,
             std::vector<Status>& notices) -> Result<ImportedTable> {
            Result<ImportedTable> imported = tallevo::import_xlsx(env, settings, request, notices);
            if (!imported.ok()) return imported;
            // A doubled column would have the mapping read one of the two.
            if (Status headers = check_xlsx_headers(imported->header_names); !headers.ok())
              return headers;
            return imported;
          },
      .build_facturi_xls =
          [threads](const Table& xls) {
            return tallevo::build_facturi_xls(xls, {.threads = threads});
          },
      .build_facturi =
          [threads](const Table& saga, const Table* xls) {
            return tallevo::build_facturi(saga, xls, {.threads = threads});
          },
      .build_facturi_result =
          [threads](const Table& facturi) {
            return tallevo::build_facturi_result(facturi, {.threads = threads});
          },
      .write_import_workbook =
          [threads](const Table& facturi, Env& env, const std::string& output) {
            return tallevo::write_import_workbook(facturi, env, output, {.threads = threads});
          },
  };
}

bool import_facturi(Platform& platform, const RunOptions& options) {
  driver::Stages stages = driver::real_stages(options.threads);
  if (options.report) stages = driver::with_report(std::move(stages), *options.report);
  return driver::run_import(platform, options, stages);
}

}  // namespace tallevo
