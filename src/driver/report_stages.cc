#include "driver/driver_internal.h"
#include "ledger/report.h"

namespace tallevo::driver {

// The report reads the tables between the stages, so the run keeps its own
// order of closing them: cFacturiSaga, cFacturiXls and the importer's result
// are all open only right after cFacturiXls is built, and Facturi is read
// only once it has been saved.
Stages with_report(Stages stages, ReconciliationReport& report) {
  Stages observed = stages;
  observed.build_facturi_xls = [inner = stages.build_facturi_xls, &report](
                                   Platform& platform, const std::string& xls_table) {
    if (!inner(platform, xls_table)) return false;
    const Workspace& tables = platform.workspace;
    const Table* saga = tables.find(kFacturiSagaTable);
    const Table* xls = tables.find(kFacturiXlsTable);
    const Table* rows = tables.find(xls_table);
    if (saga && xls && rows) report = reconcile_exports(*saga, *xls, *rows);
    return true;
  };
  observed.write_import_workbook = [inner = stages.write_import_workbook, &report](
                                       Platform& platform, const std::string& facturi,
                                       const std::string& output, std::string& why) {
    if (!inner(platform, facturi, output, why)) return false;
    if (const Table* written = platform.workspace.find(facturi)) add_result(report, *written);
    return true;
  };
  return observed;
}

}  // namespace tallevo::driver
