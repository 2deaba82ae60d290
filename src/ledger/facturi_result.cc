// Step 4: one row per invoice, VAT rate and revenue account.
#include "ledger/ledger.h"
#include "ledger/ledger_internal.h"
#include "platform/relational/relational.h"

namespace tallevo {

using namespace ledger_internal;

bool build_facturi_result(Platform& platform) {
  const Table* src = platform.workspace.find(kFacturiTable);
  if (!src) return false;
  std::vector<size_t> keys = result_group_columns();
  std::vector<size_t> sums = {kValftva, kValtva};
  std::vector<Column> columns;
  for (size_t k : keys) columns.push_back(src->columns()[k]);
  for (size_t s : sums) columns.push_back(src->columns()[s]);

  Table& out = platform.workspace.create(kResultTable, std::move(columns));
  group_sum(*src, keys, sums, out);
  size_t dataact = *out.column_index("dataact"), nract = *out.column_index("nract");
  order_by(out, {{dataact}, {nract}});
  return true;
}

}  // namespace tallevo
