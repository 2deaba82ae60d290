// The import workbook: Facturi as one sheet of typed cells.
#include "ledger/ledger.h"
#include "platform/text/text.h"
#include "platform/xlsxwriter/xlsx_writer.h"

namespace tallevo {

namespace {

// The error of a save that did not complete, from the writer's: memory
// that ran out is thrown, for the driver to report it with the path like a
// stage that runs out; the records that a sheet holds leave out the header
// row; a refusal of no known cause is kSaveFailed.
Status save_error(const Status& failure, const std::string& output_path, int max_rows) {
  switch (failure.code()) {
    case StatusCode::kOk:
      return Status(StatusCode::kSaveFailed, {.file = output_path});
    case StatusCode::kSaveOutOfMemory:
      throw std::bad_alloc();
    case StatusCode::kSaveTooManyRows:
      return Status(StatusCode::kSaveTooManyRows,
                    {.file = output_path, .limit = static_cast<uint64_t>(max_rows - 1)});
    default:
      return failure;
  }
}

// Record `r` of the table as cells, each read as its column holds it.
void record_cells(const Table& table, size_t r, RowCells& cells) {
  for (size_t c = 0; c < table.column_count(); ++c) {
    if (table.is_null(r, c)) continue;
    const int column = static_cast<int>(c + 1);
    switch (table.columns()[c].type) {
      case ColumnType::kChar:
      case ColumnType::kMemo:
        cells.text(column, table.text(r, c));
        break;
      case ColumnType::kNumeric:
        cells.number(column, table.decimal(r, c));
        break;
      case ColumnType::kInteger:
        cells.integer(column, table.integer(r, c));
        break;
      case ColumnType::kDouble:
        cells.real(column, table.real(r, c));
        break;
      case ColumnType::kDate:
        cells.date(column, table.date(r, c));
        break;
      case ColumnType::kDateTime:
        cells.date_time(column, table.datetime(r, c));
        break;
      case ColumnType::kLogical:
        cells.logical(column, table.logical(r, c));
        break;
    }
  }
}

// Sets the sheet of `table` and freezes its top row. Returns false when the
// writer refused a cell (its failure() tells why, where it knows).
bool write_rows(const Table& table, XlsxWriter& writer) {
  const int sheet = writer.add_sheet("Sheet1");
  // A cell that the sheet cannot take would leave a workbook that lacks
  // records; none is saved then.
  bool complete = true;
  for (size_t c = 0; c < table.column_count(); ++c)
    complete &= writer.set_cell(sheet, 1, static_cast<int>(c + 1),
                                Value{to_upper(table.columns()[c].name)});
  // The writer's threads read the table at once; nothing changes it meanwhile.
  complete =
      complete && writer.set_rows(sheet, 2, table.row_count(), [&table](size_t r, RowCells& cells) {
        record_cells(table, r, cells);
      });
  if (!complete) return false;
  writer.freeze_panes(sheet, 1, 0);
  return true;
}

}  // namespace

Status write_import_workbook(const Table& facturi, Env& env, const std::string& output_path,
                             const WorkbookOptions& options) {
  Status failed;
  {
    XlsxWriter writer(env, output_path, options.max_rows);
    writer.set_executor(options.executor);
    if (write_rows(facturi, writer)) {
      Status saved = writer.save();
      if (saved.ok()) return saved;
      failed = save_error(saved, output_path, options.max_rows);
    } else {
      failed = save_error(writer.failure(), output_path, options.max_rows);
    }
  }
  return failed;
}

}  // namespace tallevo
