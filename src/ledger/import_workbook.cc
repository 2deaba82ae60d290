// The import workbook: Facturi as one sheet of typed cells.
#include "ledger/ledger.h"
#include "platform/text/text.h"
#include "platform/xlsxwriter/xlsx_writer.h"

namespace tallevo {

namespace {

// The writer's reason for a failed save, as the user reads it.
// The second line for a workbook that could not be made, written or put in
// place, where the user can act on the cause.
std::string target_text(FileFault fault, const std::string& output_path) {
  switch (fault) {
    case FileFault::kReadOnly:
      return "Fisierul existent este doar pentru citire";
    case FileFault::kNameTooLong:
      return "Calea este prea lunga pentru numele temporar al salvarii";
    case FileFault::kNoSpace:
      return "Nu mai este loc pe disc";
    case FileFault::kNoPermission:
      return "Nu aveti drept de scriere in folderul " + path_folder(output_path);
    case FileFault::kInUse:
      return "Fisierul este deschis in alt program; inchideti-l acolo si incercati din nou";
    case FileFault::kOther:
      break;
  }
  return "";
}

std::string failure_text(const XlsxWriter& writer, Env& env, const std::string& output_path,
                         int max_rows) {
  switch (writer.failure()) {
    case XlsxWriter::Failure::kOutOfMemory:
      // The driver reports it, with the path, like a stage that runs out.
      throw std::bad_alloc();
    case XlsxWriter::Failure::kTemporaryFolder:
      return "Folderul temporar " + env.temp_dir() + " nu poate fi folosit";
    case XlsxWriter::Failure::kTooManyRows:
      return "Rezultatul are mai mult de " + std::to_string(max_rows - 1) +
             " de inregistrari, cat incape intr-o foaie";
    case XlsxWriter::Failure::kTargetFile:
      return target_text(writer.target_fault(), output_path);
    case XlsxWriter::Failure::kNone:
      break;
  }
  return "";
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
  return writer.save();
}

}  // namespace

Status write_import_workbook(const Table& facturi, Env& env, const std::string& output_path,
                             const WorkbookOptions& options) {
  std::string reason;
  {
    XlsxWriter writer(env, output_path, options.max_rows);
    writer.set_executor(options.executor);
    if (write_rows(facturi, writer)) return Status();
    reason = failure_text(writer, env, output_path, options.max_rows);
  }
  return Error{"Fisierul " + output_path + " nu a putut fi salvat" +
               (reason.empty() ? "" : "\r\n" + reason)};
}

}  // namespace tallevo
