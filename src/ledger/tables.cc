#include <cstdint>

#include "ledger/ledger_internal.h"

namespace tallevo::ledger_internal {
namespace {

Column text(const char* name) { return {name, ColumnType::kMemo}; }
Column chars(const char* name, int width) { return {name, ColumnType::kChar, width}; }
Column number(const char* name, int width, int decimals) {
  return {name, ColumnType::kNumeric, width, decimals};
}
Column date(const char* name) { return {name, ColumnType::kDate, 8}; }

// The amounts are N(20,4) values of the export rounded to 2 decimals; their
// sums keep the same width.
Column amount(const char* name) { return number(name, 20, 2); }

}  // namespace

std::vector<Column> saga_columns() {
  return {text("denumire"),      chars("cod_fiscal", 20), text("reg_com"),
          text("nrfact"),        date("dataact"),         date("datascad"),
          chars("articol", 100), number("proctva", 5, 2), amount("valftva"),
          amount("valtva"),      text("tvaincasare"),     text("taxareinversa")};
}

std::vector<Column> xls_columns() { return {chars("nrfact", 50), chars("adresa", 250)}; }

std::vector<Column> facturi_columns() {
  return {
      chars("articol", 100), text("denumire"),      chars("cod_fiscal", 20), text("reg_com"),
      text("nrfact"),        chars("adresa", 250),  chars("serie_act", 20),  number("nract", 14, 0),
      date("dataact"),       date("datascad"),      number("proctva", 5, 2), amount("valftva"),
      amount("valtva"),      chars("cont7xx", 3),   text("acont7xx"),        text("acont4111"),
      chars("cont442x", 4),  chars("acont442x", 1), chars("incasat", 2),     text("casa"),
      text("cont5xx"),       text("acont5xx"),      text("tvaincasare"),     text("taxareinversa")};
}

std::vector<size_t> result_group_columns() {
  return {kDenumire, kCodFiscal, kRegCom,  kAdresa,   kSerieAct,    kNract,        kDataact,
          kDatascad, kProctva,   kCont7xx, kAcont7xx, kAcont4111,   kCont442x,     kAcont442x,
          kIncasat,  kCasa,      kCont5xx, kAcont5xx, kTvaincasare, kTaxareinversa};
}

std::string text_of(const Value& value) { return is_null(value) ? "" : display_text(value); }

std::optional<Decimal> decimal_of(const Value& value) {
  if (const auto* d = std::get_if<Decimal>(&value)) return *d;
  if (const auto* i = std::get_if<int32_t>(&value)) return Decimal::from_int(*i);
  if (const auto* b = std::get_if<double>(&value)) return Decimal::from_double_shortest(*b);
  if (const auto* s = std::get_if<std::string>(&value)) return Decimal::parse(*s);
  return std::nullopt;
}

Date date_of(const Value& value) {
  if (const auto* d = std::get_if<Date>(&value)) return *d;
  if (const auto* t = std::get_if<DateTime>(&value)) return t->date();
  if (const auto* s = std::get_if<std::string>(&value)) return read_date(*s);
  return Date();
}

std::optional<std::vector<size_t>> require_columns(Platform& platform, const Table& table,
                                                   const std::vector<std::string>& names,
                                                   const std::string& message) {
  std::vector<size_t> indexes;
  for (const std::string& name : names) {
    auto i = table.column_index(name);
    if (!i) {
      platform.dialogs.message_box(message + name, Icon::kWarning, kCaption);
      return std::nullopt;
    }
    indexes.push_back(*i);
  }
  return indexes;
}

}  // namespace tallevo::ledger_internal
