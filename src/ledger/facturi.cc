// Step 3: lines joined with their addresses, numbers split, due dates and
// accounts assigned.
#include <algorithm>
#include <optional>
#include <vector>

#include "ledger/ledger.h"
#include "ledger/ledger_internal.h"
#include "ledger/rules.h"
#include "platform/relational/relational.h"

namespace tallevo {

using namespace ledger_internal;

namespace {

// Invoice numbers split per task: the lines of an invoice follow one
// another, so a run of rows of one number is split once.
constexpr size_t kRunsPerTask = 256;

// The series and number of the invoice number of each run of `runs`, read
// from column nrfact of `saga`, in run order. A task stops at its first
// number that cannot be split, the entries after it left empty numbers, so
// the first error in run order is that of the first such number.
std::vector<Result<DocumentNumber>> split_numbers(Executor& executor, const Table& saga,
                                                  const std::vector<size_t>& runs) {
  std::vector<Result<DocumentNumber>> numbers(runs.size(), DocumentNumber{});
  const size_t tasks = (runs.size() + kRunsPerTask - 1) / kRunsPerTask;
  executor.run(tasks, [&](size_t t) {
    for (size_t i = t * kRunsPerTask; i < std::min(runs.size(), (t + 1) * kRunsPerTask); ++i) {
      numbers[i] = split_invoice_number(saga.text(runs[i], kSagaNrfact));
      if (!numbers[i].ok()) return;
    }
  });
  return numbers;
}

}  // namespace

Result<Table> build_facturi(const Table& saga, const Table* xls, const LedgerOptions& options) {
  const Table no_xls(kXlsTable, xls_columns());
  const Table& addresses = xls ? *xls : no_xls;

  // One XLSX row per invoice number: a number repeated on later rows would
  // otherwise count each of its lines once per row. So every row of saga
  // gives one row, its own.
  StageExecutor stage(options.executor);
  Executor& executor = *stage;
  const size_t rows = saga.row_count();
  std::vector<size_t> saga_rows(rows), address(rows);
  {
    const std::vector<JoinedRow> joined =
        left_join(saga, {kSagaNrfact}, addresses, {kXlsNrfact}, JoinMatches::kFirst, &executor);
    for_ranges(&executor, rows, [&](size_t, size_t begin, size_t end) {
      for (size_t r = begin; r < end; ++r) {
        saga_rows[r] = joined[r].left;
        address[r] = joined[r].right.value_or(Table::kNoRow);
      }
    });
  }

  // Every number is split before any column is built, so that one that
  // cannot be split ends the step at once: the first such row's number.
  const TextRuns runs = text_runs(executor, saga, kSagaNrfact);
  const std::vector<Result<DocumentNumber>> docs = split_numbers(executor, saga, runs.starts);
  for (const Result<DocumentNumber>& doc : docs)
    if (!doc.ok()) return doc.status();
  // The series and numbers, one row per run, gathered onto the run's rows.
  Table numbers(kFacturiTable, facturi_columns());
  numbers.append_blanks(docs.size());
  build_columns_in_ranges(
      executor, {computed_column(numbers, kSerieAct,
                                 [&](size_t i) -> Value { return docs[i].value().series; }),
                 computed_column(numbers, kNract,
                                 [&](size_t i) -> Value { return docs[i].value().number; })});

  // The due date and the accounts are choice vectors, each over the column
  // that its rule reads.
  const Choices due_date =
      choices_over(executor, saga, kSagaDatascad, saga_rows, DateOrNone(), due_date_source);
  const Choices revenue =
      choices_over(executor, saga, kSagaArticol, saga_rows, TextOrNone(), revenue_account);
  const Choices regime =
      choices_over(executor, saga, kSagaTvaincasare, saga_rows, TextOrNone(), vat_regime);
  const std::vector<Column> columns = facturi_columns();
  const Table revenue_texts = choice_table(columns[kCont7xx], revenue_accounts());
  const Table vat_texts = choice_table(columns[kCont442x], kVatAccounts);
  const Table vat_analytic_texts = choice_table(columns[kAcont442x], kVatAnalytics);
  const Table collected_text = choice_table(columns[kIncasat], kCollected);

  Table out(kFacturiTable, columns);
  out.append_blanks(rows);
  auto copy = [&](FacturiColumn to, SagaColumn from) {
    return gathered_column(out, to, saga, from, saga_rows);
  };
  // acont7xx, acont4111, casa, cont5xx and acont5xx stay empty, the blank.
  build_columns_in_ranges(
      executor,
      {
          copy(kArticol, kSagaArticol),
          copy(kDenumire, kSagaDenumire),
          copy(kCodFiscal, kSagaCodFiscal),
          copy(kRegCom, kSagaRegCom),
          copy(kNrfact, kSagaNrfact),
          gathered_column(out, kAdresa, addresses, kXlsAdresa, address),
          gathered_column(out, kSerieAct, numbers, kSerieAct, runs.of_row),
          gathered_column(out, kNract, numbers, kNract, runs.of_row),
          copy(kDataact, kSagaDataact),
          sourced_column(out, kDatascad, saga, {kSagaDatascad, kSagaDataact}, saga_rows, due_date),
          copy(kProctva, kSagaProctva),
          copy(kValftva, kSagaValftva),
          copy(kValtva, kSagaValtva),
          chosen_column(out, kCont7xx, revenue_texts, revenue),
          chosen_column(out, kCont442x, vat_texts, regime),
          chosen_column(out, kAcont442x, vat_analytic_texts, regime),
          filled_column(out, kIncasat, collected_text),
          copy(kTvaincasare, kSagaTvaincasare),
          copy(kTaxareinversa, kSagaTaxareinversa),
      });
  return out;
}

}  // namespace tallevo
