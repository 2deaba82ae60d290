#include "driver/driver_internal.h"
#include "ledger/report.h"

namespace tallevo::driver {

// The report reads the tables between the stages: cFacturiSaga, cFacturiXls
// and the importer's result are all held only right after cFacturiXls is
// built, and Facturi is read only once it has been saved.
Stages with_report(Stages stages, ReconciliationReport& report) {
  stages.exports_joined = [&report](const Table& saga, const Table& xls, const Table& xlsx_rows) {
    report = reconcile_exports(saga, xls, xlsx_rows);
  };
  stages.saved = [&report](const Table& facturi) { add_result(report, facturi); };
  return stages;
}

}  // namespace tallevo::driver
