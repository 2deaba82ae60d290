// Step 1: the SAGA export's lines with their headers.
#include <array>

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

std::string upper_text(const Value& v) { return to_upper(text_of(v)); }

// The tax code in upper case without its dashes; the C(20) column cuts or
// pads it, keeping any blanks it has.
std::string tax_code(const Value& v) {
  std::string code = upper_text(v);
  std::erase(code, '-');
  return code;
}

// A line amount rounded to 2 decimals on its own, so that sums add rounded
// lines; no line gives null. A value that is no number counts as 0.
Value line_amount(const Value& v) {
  if (is_null(v)) return v;
  return decimal_of(v).value_or(Decimal()).rounded(2);
}

Value line_text(const Value& v) { return is_null(v) ? v : Value{upper_text(v)}; }

Value line_number(const Value& v) {
  if (is_null(v)) return v;
  return decimal_of(v).value_or(Decimal());
}

}  // namespace

bool build_facturi_saga(Platform& platform) {
  Workspace& ws = platform.workspace;
  const Table* antet = ws.find("cAntet");
  const Table* detalii = ws.find("cDetalii");
  if (!antet || !detalii) return false;
  auto h = require_columns(platform, *antet, kHeaderFields, kMissingField);
  if (!h) return false;
  auto l = require_columns(platform, *detalii, kLineFields, kMissingField);
  if (!l) return false;

  std::vector<JoinedRow> joined = left_join(*antet, {(*h)[kHNantet]}, *detalii, {(*l)[kLNantet]});
  Table& out = ws.create(kSagaTable, saga_columns());
  out.reserve_rows(joined.size());
  // The lines of a header follow one another, so its columns are converted
  // once per header, not once per line.
  SlotRow<kSagaColumnCount> header_row;
  size_t header_of = static_cast<size_t>(-1);
  for (const JoinedRow& j : joined) {
    if (j.left != header_of) {
      header_of = j.left;
      auto head = [&](HeaderField f) { return antet->at(j.left, (*h)[f]); };
      header_row[kSagaDenumire] = upper_text(head(kHClientnume));
      header_row[kSagaCodFiscal] = tax_code(head(kHClientcif));
      header_row[kSagaRegCom] = text_of(head(kHClientnrregcom));
      header_row[kSagaNrfact] = text_of(head(kHFacturanumar));
      header_row[kSagaDataact] = date_of(head(kHFacturadata));
      header_row[kSagaDatascad] = date_of(head(kHFacturascadenta));
      header_row[kSagaTvaincasare] = upper_text(head(kHFacturatvaincasare));
      header_row[kSagaTaxareinversa] = upper_text(head(kHFacturataxareinversa));
    }
    auto line = [&](LineField f) { return partner_value(*detalii, j.right, (*l)[f]); };
    SlotRow<kSagaColumnCount> row = header_row;
    row[kSagaArticol] = line_text(line(kLDescriere));
    row[kSagaProctva] = line_number(line(kLProctva));
    row[kSagaValftva] = line_amount(line(kLValoare));
    row[kSagaValtva] = line_amount(line(kLTva));
    out.append(std::move(row).take());
  }
  return true;
}

}  // namespace tallevo
