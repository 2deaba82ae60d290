// Step 2: invoice numbers and addresses of the XLSX export.
#include <algorithm>
#include <array>
#include <string_view>

#include "ledger/ledger.h"
#include "ledger/ledger_internal.h"
#include "platform/text/text.h"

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

Status check_xlsx_headers(const std::vector<std::string>& header_names) {
  for (const ReadColumn<ExportColumn>& read : kExportColumns) {
    const std::string name = ascii_lower(read.name);
    if (std::ranges::count_if(header_names, [&](const std::string& header) {
          return ascii_lower(header) == name;
        }) > 1)
      return Status(StatusCode::kXlsxColumnTwice, {.field = read.name});
  }
  return Status();
}

Result<Table> build_facturi_xls(const Table& xls, const LedgerOptions& options) {
  Result<std::vector<size_t>> columns =
      require_columns(xls, kExportColumns, StatusCode::kXlsxColumnMissing);
  if (!columns.ok()) return columns.status();
  const std::vector<size_t>& c = columns.value();
  // A longer number would be cut to nrfact and match no SAGA number.
  std::string scratch;
  for (size_t r = 0; r < xls.row_count(); ++r) {
    const std::string_view factura = trim(cell_text(xls, r, c[kExportFactura], scratch));
    if (Status fits = check_nrfact_width(factura, "xlsx"); !fits.ok()) return fits;
  }

  // A column that the importer typed as number or date is read as its text,
  // so that invoice numbers made only of digits still match the SAGA ones.
  Table out(kXlsTable, xls_columns());
  out.append_blanks(xls.row_count());
  auto column = [&](XlsColumn to, ExportColumn from, auto convert) {
    return RangedColumn{&out, to, [&, from, convert](Table& piece, size_t begin, size_t end) {
                          std::string scratch;
                          for (size_t r = begin; r < end; ++r)
                            piece.set(r - begin, 0,
                                      convert(trim(cell_text(xls, r, c[from], scratch))));
                        }};
  };
  StageExecutor stage(options.executor);
  Executor& executor = *stage;
  build_columns_in_ranges(
      executor,
      {
          column(kXlsNrfact, kExportFactura, [](std::string_view t) { return std::string(t); }),
          column(kXlsAdresa, kExportAdresa, [](std::string_view t) { return to_upper(t); }),
      });
  return out;
}

}  // namespace tallevo
