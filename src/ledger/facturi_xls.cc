// Step 2: invoice numbers and addresses of the XLSX export.
#include "ledger/ledger.h"
#include "ledger/ledger_internal.h"
#include "platform/core/text.h"

namespace tallevo {

using namespace ledger_internal;

bool build_facturi_xls(Platform& platform, const std::string& xls_table) {
  const Table* src = platform.workspace.find(xls_table);
  if (!src) return false;
  auto c = require_columns(platform, *src, {"FACTURA", "ADRESA"}, "Fisierul xlsx nu are coloana ");
  if (!c) return false;

  // A column that the importer typed as number or date is read as its text,
  // so that invoice numbers made only of digits still match the SAGA ones.
  Table& out = platform.workspace.create(kXlsTable, xls_columns());
  out.reserve_rows(src->row_count());
  for (size_t r = 0; r < src->row_count(); ++r) {
    out.append(make_row(std::string(trim(text_of(src->at(r, (*c)[0])))),
                        to_upper(trim(text_of(src->at(r, (*c)[1]))))));
  }
  return true;
}

}  // namespace tallevo
