// The tables of the ledger mapping and the value conversions its steps share.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/settings.h"
#include "platform/core/table.h"

namespace tallevo::ledger_internal {

inline constexpr char kCaption[] = "Tallevo";
inline constexpr char kSagaTable[] = "cFacturiSaga";
inline constexpr char kXlsTable[] = "cFacturiXls";
inline constexpr char kFacturiTable[] = "cFacturi";
inline constexpr char kResultTable[] = "Facturi";

// Columns of cFacturiSaga, in table order.
enum SagaColumn : size_t {
  kSagaDenumire,
  kSagaCodFiscal,
  kSagaRegCom,
  kSagaNrfact,
  kSagaDataact,
  kSagaDatascad,
  kSagaArticol,
  kSagaProctva,
  kSagaValftva,
  kSagaValtva,
  kSagaTvaincasare,
  kSagaTaxareinversa,
};
std::vector<Column> saga_columns();

// Columns of cFacturiXls.
enum XlsColumn : size_t { kXlsNrfact, kXlsAdresa };
std::vector<Column> xls_columns();

// Columns of cFacturi, in table order.
enum FacturiColumn : size_t {
  kArticol,
  kDenumire,
  kCodFiscal,
  kRegCom,
  kNrfact,
  kAdresa,
  kSerieAct,
  kNract,
  kDataact,
  kDatascad,
  kProctva,
  kValftva,
  kValtva,
  kCont7xx,
  kAcont7xx,
  kAcont4111,
  kCont442x,
  kAcont442x,
  kIncasat,
  kCasa,
  kCont5xx,
  kAcont5xx,
  kTvaincasare,
  kTaxareinversa,
};
std::vector<Column> facturi_columns();

// The columns of cFacturi that Facturi groups by, in Facturi's order.
std::vector<size_t> result_group_columns();

// The value as text: texts unchanged, numbers in plain decimal form, dates
// dd/mm/yyyy, date-times dd/mm/yyyy hh:mm:ss; null and the empty date give
// empty text.
std::string text_of(const Value& value);

// The value as a decimal: N, I and B values (a double as its shortest
// decimal) and texts that read as one; nullopt for anything else.
std::optional<Decimal> decimal_of(const Value& value);

// The value as a date: dates, the day of date-times, texts read day, month,
// year; the empty date for anything else.
Date date_of(const Value& value);

// Indexes of the columns `names` in `table`, in order. When one is missing,
// shows `message` + its name (the first missing one) as a warning and
// returns nullopt.
std::optional<std::vector<size_t>> require_columns(Platform& platform, const Table& table,
                                                   const std::vector<std::string>& names,
                                                   const std::string& message);

}  // namespace tallevo::ledger_internal
