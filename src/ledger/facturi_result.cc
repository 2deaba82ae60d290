// Step 4: one row per invoice, VAT rate and revenue account.
#include <algorithm>

#include "ledger/ledger.h"
#include "ledger/ledger_internal.h"
#include "platform/relational/relational.h"

namespace tallevo {

using namespace ledger_internal;

Table build_facturi_result(const Table& facturi, const LedgerOptions& options) {
  const std::vector<size_t> keys = result_group_columns();
  Table out(kResultTable, result_columns());
  group_sum(facturi, keys, result_sum_columns(), out);
  // The keys open the result, in their order.
  const auto key = [&](FacturiColumn c) -> SortKey {
    return {static_cast<size_t>(std::find(keys.begin(), keys.end(), c) - keys.begin())};
  };
  order_by(out, {key(kDataact), key(kNract)});
  return out;
}

}  // namespace tallevo
