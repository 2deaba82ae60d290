// Step 1: the SAGA export's lines with their headers.
#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <unordered_map>

#include "ledger/ledger.h"
#include "ledger/ledger_internal.h"
#include "ledger/rules.h"
#include "platform/relational/relational.h"
#include "platform/text/text.h"

namespace tallevo {

using namespace ledger_internal;

namespace {

// The fields that the mapping reads, header fields before line fields.
enum HeaderField : size_t {
  kHNantet,
  kHClientnume,
  kHClientcif,
  kHClientnrregcom,
  kHFacturanumar,
  kHFacturadata,
  kHFacturascadenta,
  kHFacturatvaincasare,
  kHFacturataxareinversa,
  kHeaderFieldCount,
};
constexpr std::array<ReadColumn<HeaderField>, kHeaderFieldCount> kHeaderFields{{
    {kHNantet, "nantet"},
    {kHClientnume, "clientnume"},
    {kHClientcif, "clientcif"},
    {kHClientnrregcom, "clientnrregcom"},
    {kHFacturanumar, "facturanumar"},
    {kHFacturadata, "facturadata"},
    {kHFacturascadenta, "facturascadenta"},
    {kHFacturatvaincasare, "facturatvaincasare"},
    {kHFacturataxareinversa, "facturataxareinversa"},
}};
static_assert(slots_in_order(kHeaderFields));

enum LineField : size_t { kLNantet, kLDescriere, kLProctva, kLValoare, kLTva, kLineFieldCount };
constexpr std::array<ReadColumn<LineField>, kLineFieldCount> kLineFields{{
    {kLNantet, "nantet"},
    {kLDescriere, "descriere"},
    {kLProctva, "proctva"},
    {kLValoare, "valoare"},
    {kLTva, "tva"},
}};
static_assert(slots_in_order(kLineFields));

// The joined rows of `joined`: its left rows, and its right rows with
// Table::kNoRow for no partner.
struct JoinedRows {
  std::vector<size_t> left;
  std::vector<size_t> right;
};

JoinedRows joined_rows(const std::vector<JoinedRow>& joined, Executor& executor) {
  JoinedRows rows;
  rows.left.resize(joined.size());
  rows.right.resize(joined.size());
  for_ranges(&executor, joined.size(), [&](size_t, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      rows.left[i] = joined[i].left;
      rows.right[i] = joined[i].right.value_or(Table::kNoRow);
    }
  });
  return rows;
}

// The numbers that more than one header of `antet` carries, as the join
// with the XLSX export compares them (trailing blanks aside), in the order
// in which each is first repeated: the invoices of one number would all
// take the address of its one XLSX row. The warning names the first, how
// often it occurs, and a few of the others.
constexpr size_t kListedNumbers = 10;

Status check_unique_numbers(const Table& antet, size_t column) {
  std::unordered_map<std::string, size_t> count;
  std::vector<std::string> repeated;
  std::string scratch;
  for (size_t r = 0; r < antet.row_count(); ++r) {
    std::string number(trim_right(cell_text(antet, r, column, scratch)));
    if (++count[number] == 2) repeated.push_back(std::move(number));
  }
  if (repeated.empty()) return Status();
  const size_t first_count = count[repeated.front()];
  const size_t named = std::min(repeated.size(), kListedNumbers + 1);
  const size_t others = repeated.size() - named;
  repeated.resize(named);
  return Status(StatusCode::kInvoiceNumberRepeated, {.values = std::move(repeated),
                                                     .count = first_count,
                                                     .other_count = others,
                                                     .limit = kNrfactChars});
}

}  // namespace

Result<Table> build_facturi_saga(const Table& antet, const Table& detalii,
                                 const LedgerOptions& options) {
  Result<std::vector<size_t>> header_columns =
      require_columns(antet, kHeaderFields, StatusCode::kSagaFieldMissing);
  if (!header_columns.ok()) return header_columns.status();
  Result<std::vector<size_t>> line_columns =
      require_columns(detalii, kLineFields, StatusCode::kSagaFieldMissing);
  if (!line_columns.ok()) return line_columns.status();
  const std::vector<size_t>& h = header_columns.value();
  const std::vector<size_t>& l = line_columns.value();
  if (Status unique = check_unique_numbers(antet, h[kHFacturanumar]); !unique.ok()) return unique;

  StageExecutor stage(options.executor);
  Executor& executor = *stage;
  const JoinedRows joined = joined_rows(
      left_join(antet, {h[kHNantet]}, detalii, {l[kLNantet]}, JoinMatches::kAll, &executor),
      executor);
  const size_t rows = joined.left.size();
  Table out(kSagaTable, saga_columns());
  out.append_blanks(rows);
  // The lines of a range belong to a run of headers (the join gives the
  // headers in order): a header column's range converts those headers once,
  // into a table of a row per header, and gathers them onto the lines,
  // whose rows then share the header's texts.
  std::vector<RangedColumn> columns;
  auto header = [&](SagaColumn column, auto convert) {
    columns.push_back({&out, column, [&, column, convert](Table& piece, size_t begin, size_t end) {
                         if (begin == end) return;
                         const size_t first = joined.left[begin], last = joined.left[end - 1];
                         Table heads(kSagaTable, {out.columns()[column]});
                         heads.reserve_rows(last - first + 1);
                         heads.append_blanks(last - first + 1);
                         std::string scratch;
                         for (size_t r = first; r <= last; ++r)
                           heads.set(r - first, 0, convert(r, scratch));
                         std::vector<size_t> rows(end - begin);
                         for (size_t i = begin; i < end; ++i)
                           rows[i - begin] = joined.left[i] - first;
                         piece.gather_column(0, 0, heads, 0, rows);
                       }});
  };
  auto text = [&](HeaderField f, auto convert) {
    return [&, f, convert](size_t r, std::string& scratch) -> Value {
      return convert(cell_text(antet, r, h[f], scratch));
    };
  };
  auto date = [&](HeaderField f) {
    return [&, f](size_t r, std::string&) -> Value { return cell_date(antet, r, h[f]); };
  };
  const auto upper = [](std::string_view t) { return to_upper(t); };
  const auto unchanged = [](std::string_view t) { return std::string(t); };
  // A line's columns; no line gives null.
  auto line = [&](SagaColumn column, LineField f, auto convert) {
    columns.push_back({&out, column, [&, f, convert](Table& piece, size_t begin, size_t end) {
                         for (size_t r = begin; r < end; ++r)
                           if (joined.right[r] != Table::kNoRow)
                             piece.set(r - begin, 0, convert(joined.right[r], l[f]));
                           else
                             piece.set(r - begin, 0, Null{});
                       }});
  };
  const auto articol = [&](size_t r, size_t col) -> Value {
    if (detalii.is_null(r, col)) return Null{};
    std::string scratch;
    return to_upper(cell_text(detalii, r, col, scratch));
  };
  // A value that is no number counts as 0.
  const auto amount = [&](size_t r, size_t col) -> Value {
    Value v = cell_number(detalii, r, col);
    if (const auto* d = std::get_if<Decimal>(&v)) return line_amount(*d);
    return v;
  };
  const auto number = [&](size_t r, size_t col) { return cell_number(detalii, r, col); };
  header(kSagaDenumire, text(kHClientnume, upper));
  header(kSagaCodFiscal, text(kHClientcif, tax_code));
  header(kSagaRegCom, text(kHClientnrregcom, unchanged));
  header(kSagaNrfact, text(kHFacturanumar, unchanged));
  header(kSagaDataact, date(kHFacturadata));
  header(kSagaDatascad, date(kHFacturascadenta));
  header(kSagaTvaincasare, text(kHFacturatvaincasare, upper));
  header(kSagaTaxareinversa, text(kHFacturataxareinversa, upper));
  line(kSagaArticol, kLDescriere, articol);
  line(kSagaProctva, kLProctva, number);
  line(kSagaValftva, kLValoare, amount);
  line(kSagaValtva, kLTva, amount);
  build_columns_in_ranges(executor, columns);
  return out;
}

}  // namespace tallevo
