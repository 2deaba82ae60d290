// The tables of the ledger mapping and the value conversions its steps share.
//
// Each table's columns are listed once, in tables.cc, in table order (slot,
// name, type, width, decimals); the enumeration of a table names the slots,
// ends in the column count, and is checked against the list at compile
// time. The steps build their tables column by column.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ledger/ledger.h"
#include "platform/executor/executor.h"
#include "platform/relational/relational.h"
#include "platform/status/status.h"
#include "platform/table/table.h"

namespace tallevo::ledger_internal {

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
  kSagaColumnCount,
};
std::vector<Column> saga_columns();

// The characters of an invoice number that cFacturiXls holds (its nrfact is
// C(50)), and of a series that cFacturi holds (serie_act is C(20)).
inline constexpr size_t kNrfactChars = 50;
inline constexpr size_t kSerieActChars = 20;

// kNrfactTooLong for an invoice number of the export `file` ("xml" or
// "xlsx") longer than kNrfactChars; ok for one that fits. Cut to the
// column, it could not match its partner.
Status check_nrfact_width(std::string_view nrfact, const char* file);

// Columns of cFacturiXls.
enum XlsColumn : size_t { kXlsNrfact, kXlsAdresa, kXlsColumnCount };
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
  kFacturiColumnCount,
};
std::vector<Column> facturi_columns();

// The name of a column of cFacturi; Facturi's columns keep their names.
const char* column_name(FacturiColumn column);

// Facturi, the columns of the import workbook in its order: the columns of
// cFacturi that it groups by, then those it sums, each in cFacturi's order.
std::vector<size_t> result_group_columns();
std::vector<size_t> result_sum_columns();
std::vector<Column> result_columns();

// A column that a step reads from another stage's table, by name; `slot`
// indexes what require_columns finds for it.
template <class Slot>
struct ReadColumn {
  Slot slot;
  const char* name;
};

// Whether the i-th entry of `list` has slot i, for every i: the list and
// the enumeration of its slots agree.
template <class Entry, size_t N>
constexpr bool slots_in_order(const std::array<Entry, N>& list) {
  for (size_t i = 0; i < N; ++i)
    if (static_cast<size_t>(list[i].slot) != i) return false;
  return true;
}

// A column built in ranges of its rows: fill(piece, begin, end) stores the
// values of the rows [begin, end) of column `column` of `table` at the
// rows 0 .. end - begin of `piece`, a table of that column alone that has
// as many blank rows.
struct RangedColumn {
  Table* table;
  size_t column;
  std::function<void(Table& piece, size_t begin, size_t end)> fill;
};

// Builds every range (RowRanges) of each of `columns` as a task of the
// executor; the task that ends a column's last range joins the column's
// pieces in row order.
// The columns are the same for any number of threads. REQUIRES: each column
// holds nothing yet (see Table::join_column), and no two are the same.
void build_columns_in_ranges(Executor& executor, const std::vector<RangedColumn>& columns);

// Column `column` of `table` built so that its row i takes the value of
// column `from_col` of `from` in row rows[i], null for Table::kNoRow.
// REQUIRES: rows.size() == table.row_count(); `from` and `rows` outlive the
// build and are another table, or `from_col` is not `column`.
RangedColumn gathered_column(Table& table, size_t column, const Table& from, size_t from_col,
                             std::span<const size_t> rows);

// Column `column` of `table` built so that its row i takes value_of(i),
// conformed. value_of is called from several threads at once.
RangedColumn computed_column(Table& table, size_t column, std::function<Value(size_t)> value_of);

// A choice vector: for each row of a column, the index of the one it takes
// of a few fixed choices.
using Choices = std::vector<uint8_t>;

// The choice vector of a rule over column `col` of `from` at the rows
// `rows`: rule(read(from, rows[i], col)) for row i, computed in ranges of
// the rows on the executor. REQUIRES: the rule gives less than 256.
template <class Read, class Rule>
Choices choices_over(Executor& executor, const Table& from, size_t col,
                     std::span<const size_t> rows, Read read, Rule rule) {
  Choices chosen(rows.size());
  for_ranges(&executor, rows.size(), [&](size_t, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i)
      chosen[i] = static_cast<uint8_t>(rule(read(from, rows[i], col)));
  });
  return chosen;
}

// The fixed texts that a choice vector indexes: a table of one column of
// descriptor `column` with a row per text, in order.
Table choice_table(const Column& column, std::span<const char* const> texts);

// Column `column` of `table` built so that its row i takes row choices[i]
// of `texts`, a choice_table() of that column's descriptor.
// REQUIRES: choices.size() == table.row_count(); `texts` and `choices`
// outlive the build.
RangedColumn chosen_column(Table& table, size_t column, const Table& texts, const Choices& choices);

// Column `column` of `table` built so that every row takes the one text of
// `text`, a choice_table() of the column's descriptor.
RangedColumn filled_column(Table& table, size_t column, const Table& text);

// Column `column` of `table` built so that its row i takes the value of
// column from_cols[choices[i]] of `from` in row rows[i]. REQUIRES: as
// gathered_column(), and choices.size() == rows.size().
RangedColumn sourced_column(Table& table, size_t column, const Table& from,
                            std::vector<size_t> from_cols, std::span<const size_t> rows,
                            const Choices& choices);

// The runs of rows of a text column that hold the same text, byte for byte
// as text() reads it: the first row of each run, in order, and the run of
// each row.
struct TextRuns {
  std::vector<size_t> starts;
  std::vector<size_t> of_row;
};
TextRuns text_runs(Executor& executor, const Table& table, size_t column);

// Readers of one cell for choices_over(): the text of a C or M cell (a C
// text without the blanks that pad it), the date of a D cell; nullopt for
// null.
struct TextOrNone {
  std::optional<std::string_view> operator()(const Table& table, size_t row, size_t col) const {
    if (table.is_null(row, col)) return std::nullopt;
    return table.text(row, col);
  }
};
struct DateOrNone {
  std::optional<Date> operator()(const Table& table, size_t row, size_t col) const {
    if (table.is_null(row, col)) return std::nullopt;
    return table.date(row, col);
  }
};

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

// The text of a cell as text_of() gives it, except that a C text comes
// without the blanks that pad it. A text is read in place; any other value
// is written into `scratch`, which the view then shows.
std::string_view cell_text(const Table& table, size_t row, size_t col, std::string& scratch);

// The cell as a number: null for null, else its decimal_of() (0 when it is
// no number); an N cell is read in place.
Value cell_number(const Table& table, size_t row, size_t col);

// The cell as a date, as date_of() reads it; a text is read in place.
Date cell_date(const Table& table, size_t row, size_t col);

// Indexes of the columns `names` in `table`, in order; when one is missing,
// `missing` with the first missing one as its field.
Result<std::vector<size_t>> require_columns(const Table& table,
                                            const std::vector<std::string>& names,
                                            StatusCode missing);

// The same for the columns that `reads` names, the indexes by slot.
// REQUIRES: slots_in_order(reads).
template <class Slot, size_t N>
Result<std::vector<size_t>> require_columns(const Table& table,
                                            const std::array<ReadColumn<Slot>, N>& reads,
                                            StatusCode missing) {
  std::vector<std::string> names;
  for (const ReadColumn<Slot>& r : reads) names.push_back(r.name);
  return require_columns(table, names, missing);
}

}  // namespace tallevo::ledger_internal
