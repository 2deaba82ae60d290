/*
 * Declares the columns of the ledger's mapping tables and reads single cells as text, number or
 * date, whatever type the column has. Each table is one constexpr list in the order of its slot
 * enum, so that a slot indexes a row and the declarations alike. The group, sum and result columns
 * of Facturi all come from marks in the cFacturi list, so a column's role is stated once. The cell
 * readers turn nulls and unreadable values into fixed defaults, while the checks at the end return
 * a status that names the value or column at fault.
 */
#include <cstdint>

#include "ledger/ledger_internal.h"
#include "platform/text/text.h"

namespace tallevo::ledger_internal {
namespace {

// One column of a mapping table: the slot that indexes it in a row and its
// declaration.
template <class Slot>
struct ColumnDef {
  // Repeats what the entry's place in its list says, so that the static_assert after the list can
  // compare the two.
  Slot slot;
  const char* name;
  ColumnType type;
  // Stays 0 for memo columns, which are declared without a width.
  int width = 0;
  int decimals = 0;
};

template <class Slot>
constexpr ColumnDef<Slot> text(Slot slot, const char* name) {
  return {slot, name, ColumnType::kMemo};
}
template <class Slot>
constexpr ColumnDef<Slot> chars(Slot slot, const char* name, int width) {
  return {slot, name, ColumnType::kChar, width};
}
template <class Slot>
constexpr ColumnDef<Slot> number(Slot slot, const char* name, int width, int decimals) {
  return {slot, name, ColumnType::kNumeric, width, decimals};
}
template <class Slot>
constexpr ColumnDef<Slot> date(Slot slot, const char* name) {
  return {slot, name, ColumnType::kDate, 8};
}
// The amounts are N(20,4) values of the export rounded to 2 decimals; their
// sums keep the same width.
template <class Slot>
constexpr ColumnDef<Slot> amount(Slot slot, const char* name) {
  return number(slot, name, 20, 2);
}

constexpr std::array<ColumnDef<SagaColumn>, kSagaColumnCount> kSagaColumns{{
    text(kSagaDenumire, "denumire"),
    chars(kSagaCodFiscal, "cod_fiscal", 20),
    text(kSagaRegCom, "reg_com"),
    text(kSagaNrfact, "nrfact"),
    date(kSagaDataact, "dataact"),
    date(kSagaDatascad, "datascad"),
    chars(kSagaArticol, "articol", 100),
    number(kSagaProctva, "proctva", 5, 2),
    amount(kSagaValftva, "valftva"),
    amount(kSagaValtva, "valtva"),
    text(kSagaTvaincasare, "tvaincasare"),
    text(kSagaTaxareinversa, "taxareinversa"),
}};
// Rows are filled by slot, as in row[kSagaNrfact], so an entry out of place would put values under
// the wrong name. This stops the build instead.
static_assert(slots_in_order(kSagaColumns));

constexpr std::array<ColumnDef<XlsColumn>, kXlsColumnCount> kXlsColumns{{
    chars(kXlsNrfact, "nrfact", kNrfactChars),
    chars(kXlsAdresa, "adresa", 250),
}};
static_assert(slots_in_order(kXlsColumns));

// What Facturi makes of a column of cFacturi: it groups by the keys and
// sums the sums, and its columns are the keys, then the sums, each in
// cFacturi's order.
enum class InResult { kLeftOut, kKey, kSum };

struct FacturiColumnDef : ColumnDef<FacturiColumn> {
  InResult in_result;
};

// Each entry of the list below is wrapped in one of these three, which states its role next to its
// declaration.
constexpr FacturiColumnDef left_out(ColumnDef<FacturiColumn> c) { return {c, InResult::kLeftOut}; }
constexpr FacturiColumnDef key(ColumnDef<FacturiColumn> c) { return {c, InResult::kKey}; }
constexpr FacturiColumnDef sum(ColumnDef<FacturiColumn> c) { return {c, InResult::kSum}; }

// With articol left out, lines that agree in all keys merge: 100.10 and -10.01 of one invoice at
// 21% become 90.09. proctva and cont7xx are keys, so each rate and each revenue account of an
// invoice keeps a row of its own.
constexpr std::array<FacturiColumnDef, kFacturiColumnCount> kFacturiColumns{{
    left_out(chars(kArticol, "articol", 100)),
    key(text(kDenumire, "denumire")),
    key(chars(kCodFiscal, "cod_fiscal", 20)),
    key(text(kRegCom, "reg_com")),
    left_out(text(kNrfact, "nrfact")),
    key(chars(kAdresa, "adresa", 250)),
    key(chars(kSerieAct, "serie_act", kSerieActChars)),
    key(number(kNract, "nract", 14, 0)),
    key(date(kDataact, "dataact")),
    key(date(kDatascad, "datascad")),
    key(number(kProctva, "proctva", 5, 2)),
    sum(amount(kValftva, "valftva")),
    sum(amount(kValtva, "valtva")),
    key(chars(kCont7xx, "cont7xx", 3)),
    key(text(kAcont7xx, "acont7xx")),
    key(text(kAcont4111, "acont4111")),
    key(chars(kCont442x, "cont442x", 4)),
    key(chars(kAcont442x, "acont442x", 1)),
    key(chars(kIncasat, "incasat", 2)),
    key(text(kCasa, "casa")),
    key(text(kCont5xx, "cont5xx")),
    key(text(kAcont5xx, "acont5xx")),
    key(text(kTvaincasare, "tvaincasare")),
    key(text(kTaxareinversa, "taxareinversa")),
}};
static_assert(slots_in_order(kFacturiColumns));

// Takes the base type, so an entry of kFacturiColumns fits too and its role is dropped.
template <class Slot>
Column column_of(const ColumnDef<Slot>& def) {
  return {def.name, def.type, def.width, def.decimals};
}

template <class Entry, size_t N>
std::vector<Column> columns_of(const std::array<Entry, N>& list) {
  std::vector<Column> columns;
  for (const Entry& entry : list) columns.push_back(column_of(entry));
  return columns;
}

// The slots come out in the order of the list, which result_columns() relies on to line up with
// the group and sum columns.
std::vector<size_t> result_slots(InResult in_result) {
  std::vector<size_t> slots;
  for (const FacturiColumnDef& def : kFacturiColumns)
    if (def.in_result == in_result) slots.push_back(def.slot);
  return slots;
}

}  // namespace

std::vector<Column> saga_columns() { return columns_of(kSagaColumns); }

std::vector<Column> xls_columns() { return columns_of(kXlsColumns); }

std::vector<Column> facturi_columns() { return columns_of(kFacturiColumns); }

// Works by plain indexing because the list is in slot order.
const char* column_name(FacturiColumn column) { return kFacturiColumns[column].name; }

std::vector<size_t> result_group_columns() { return result_slots(InResult::kKey); }

std::vector<size_t> result_sum_columns() { return result_slots(InResult::kSum); }

// A sum therefore has another position here than in cFacturi: 20 keys come first, so valftva moves
// from index 11 to index 20. Do not index a row of Facturi with a FacturiColumn.
std::vector<Column> result_columns() {
  std::vector<Column> columns;
  for (InResult in_result : {InResult::kKey, InResult::kSum})
    for (size_t slot : result_slots(in_result)) columns.push_back(column_of(kFacturiColumns[slot]));
  return columns;
}

// Null and the empty text give the same result, so a caller that must tell them apart has to test
// for null first.
std::string text_of(const Value& value) { return is_null(value) ? "" : display_text(value); }

// nullopt stands for a null, for a type not tried here, such as a date, and for a text that does
// not parse. The caller picks the default.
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
  // Nulls and numbers end here as the empty date, the value for which due_date_source() chooses
  // the invoice date.
  return Date();
}

namespace {

// Nulls are excluded even in text columns, so that they take the path through at(), where they
// become an empty text or an empty date.
bool is_text_cell(const Table& table, size_t row, size_t col) {
  const ColumnType type = table.columns()[col].type;
  return (type == ColumnType::kChar || type == ColumnType::kMemo) && !table.is_null(row, col);
}

}  // namespace

// The view points into the table or into scratch, so both must outlive it unchanged. Using one
// scratch for two cells can overwrite the first text while its view is still in use.
std::string_view cell_text(const Table& table, size_t row, size_t col, std::string& scratch) {
  if (is_text_cell(table, row, col)) return table.text(row, col);
  scratch = text_of(table.at(row, col));
  return scratch;
}

Value cell_number(const Table& table, size_t row, size_t col) {
  if (table.is_null(row, col)) return Null{};
  if (table.columns()[col].type == ColumnType::kNumeric) return table.decimal(row, col);
  // A null was returned as null above, but a value that cannot be read as a number becomes 0 here:
  // a text such as "abc" then counts as a zero amount, not as a missing one.
  return decimal_of(table.at(row, col)).value_or(Decimal());
}

Date cell_date(const Table& table, size_t row, size_t col) {
  if (is_text_cell(table, row, col)) return read_date(table.text(row, col));
  return date_of(table.at(row, col));
}

// A number of exactly kNrfactChars characters passes. The file name serves the error alone;
// split_invoice_number() passes "xml".
Status check_nrfact_width(std::string_view nrfact, const char* file) {
  if (char_count(nrfact) <= kNrfactChars) return Status();
  return Status(StatusCode::kNrfactTooLong,
                {.file = file, .value = std::string(nrfact), .limit = kNrfactChars});
}

Result<std::vector<size_t>> require_columns(const Table& table,
                                            const std::vector<std::string>& names,
                                            StatusCode missing) {
  // Filled in the order of the names, not of the table, so the caller can pair them by position.
  // The first name not found ends the search and is the one reported.
  std::vector<size_t> indexes;
  for (const std::string& name : names) {
    auto i = table.column_index(name);
    if (!i) return Status(missing, {.field = name});
    indexes.push_back(*i);
  }
  return indexes;
}

}  // namespace tallevo::ledger_internal
