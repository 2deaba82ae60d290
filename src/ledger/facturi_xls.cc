// Step 2: invoice numbers and addresses of the XLSX export.
#include <array>

#include "ledger/ledger.h"
#include "ledger/ledger_internal.h"
#include "platform/core/text.h"

namespace tallevo {

using namespace ledger_internal;

namespace {

enum ExportColumn : size_t { kExportFactura, kExportAdresa, kExportColumnCount };
constexpr std::array<ReadColumn<ExportColumn>, kExportColumnCount> kExportColumns{{
    {kExportFactura, "FACTURA"},
    {kExportAdresa, "ADRESA"},
}};
static_assert(slots_in_order(kExportColumns));

}  // namespace

bool build_facturi_xls(Platform& platform, const std::string& xls_table) {
  const Table* src = platform.workspace.find(xls_table);
  if (!src) return false;
  auto c = require_columns(platform, *src, kExportColumns, "Fisierul xlsx nu are coloana ");
  if (!c) return false;

  // A column that the importer typed as number or date is read as its text,
  // so that invoice numbers made only of digits still match the SAGA ones.
  Table& out = platform.workspace.create(kXlsTable, xls_columns());
  out.reserve_rows(src->row_count());
  for (size_t r = 0; r < src->row_count(); ++r) {
    auto at = [&](ExportColumn e) { return src->at(r, (*c)[e]); };
    SlotRow<kXlsColumnCount> row;
    row[kXlsNrfact] = std::string(trim(text_of(at(kExportFactura))));
    row[kXlsAdresa] = to_upper(trim(text_of(at(kExportAdresa))));
    out.append(std::move(row).take());
  }
  return true;
}

}  // namespace tallevo
