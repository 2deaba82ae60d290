// Step 1: the SAGA export's lines with their headers.
#include <array>
#include <string_view>

#include "ledger/ledger.h"
#include "ledger/ledger_internal.h"
#include "platform/core/text.h"
#include "platform/relational/relational.h"

namespace tallevo {

using namespace ledger_internal;

namespace {

constexpr char kMissingField[] = "Fisierul xml nu are campul ";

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

// The tax code in upper case without its dashes; the C(20) column cuts or
// pads it, keeping any blanks it has.
std::string tax_code(std::string_view text) {
  std::string code = to_upper(text);
  std::erase(code, '-');
  return code;
}

// A line amount rounded to 2 decimals on its own, so that sums add rounded
// lines; no line gives null. A value that is no number counts as 0.
Value line_amount(const Value& v) {
  if (is_null(v)) return v;
  return decimal_of(v).value_or(Decimal()).rounded(2);
}

Value line_number(const Value& v) {
  if (is_null(v)) return v;
  return decimal_of(v).value_or(Decimal());
}

}  // namespace

Result<Table> build_facturi_saga(const Table& antet, const Table& detalii) {
  Result<std::vector<size_t>> header_columns = require_columns(antet, kHeaderFields, kMissingField);
  if (!header_columns.ok()) return header_columns.error();
  Result<std::vector<size_t>> line_columns = require_columns(detalii, kLineFields, kMissingField);
  if (!line_columns.ok()) return line_columns.error();
  const std::vector<size_t>& h = header_columns.value();
  const std::vector<size_t>& l = line_columns.value();

  std::vector<JoinedRow> joined = left_join(antet, {h[kHNantet]}, detalii, {l[kLNantet]});
  Table out(kSagaTable, saga_columns());
  out.reserve_rows(joined.size());
  // The lines of a header follow one another, so its columns are converted
  // once per header, not once per line.
  SlotRow<kSagaColumnCount> header_row;
  size_t header_of = static_cast<size_t>(-1);
  for (const JoinedRow& j : joined) {
    if (j.left != header_of) {
      header_of = j.left;
      auto head = [&](HeaderField f) { return cell_text(antet, j.left, h[f]); };
      header_row[kSagaDenumire] = to_upper(head(kHClientnume));
      header_row[kSagaCodFiscal] = tax_code(head(kHClientcif));
      header_row[kSagaRegCom] = head(kHClientnrregcom);
      header_row[kSagaNrfact] = head(kHFacturanumar);
      header_row[kSagaDataact] = cell_date(antet, j.left, h[kHFacturadata]);
      header_row[kSagaDatascad] = cell_date(antet, j.left, h[kHFacturascadenta]);
      header_row[kSagaTvaincasare] = to_upper(head(kHFacturatvaincasare));
      header_row[kSagaTaxareinversa] = to_upper(head(kHFacturataxareinversa));
    }
    SlotRow<kSagaColumnCount> row = header_row;
    const bool has_line = j.right && !detalii.is_null(*j.right, l[kLDescriere]);
    row[kSagaArticol] =
        has_line ? Value{to_upper(cell_text(detalii, *j.right, l[kLDescriere]))} : Value{Null{}};
    auto line = [&](LineField f) { return partner_value(detalii, j.right, l[f]); };
    row[kSagaProctva] = line_number(line(kLProctva));
    row[kSagaValftva] = line_amount(line(kLValoare));
    row[kSagaValtva] = line_amount(line(kLTva));
    out.append(std::move(row).take());
  }
  return out;
}

}  // namespace tallevo
