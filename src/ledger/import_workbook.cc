// The import workbook: Facturi as one sheet of typed cells.
#include "ledger/ledger.h"
#include "platform/core/text.h"
#include "platform/xlsxwriter/xlsx_writer.h"

namespace tallevo {

namespace {

// The writer's reason for a failed save, as the user reads it.
std::string failure_text(XlsxWriter::Failure failure, Env& env, int max_rows) {
  switch (failure) {
    case XlsxWriter::Failure::kOutOfMemory:
      // The driver reports it, with the path, like a stage that runs out.
      throw std::bad_alloc();
    case XlsxWriter::Failure::kTemporaryFolder:
      return "Folderul temporar " + env.temp_dir() + " nu poate fi folosit";
    case XlsxWriter::Failure::kTooManyRows:
      return "Rezultatul are mai mult de " + std::to_string(max_rows - 1) +
             " de inregistrari, cat incape intr-o foaie";
    case XlsxWriter::Failure::kNone:
      break;
  }
  return "";
}

bool write_rows(const Table& table, XlsxWriter& writer) {
  const int sheet = writer.add_sheet("Sheet1");
  // A cell that the sheet cannot take would leave a workbook that lacks
  // records; none is saved then.
  bool complete = true;
  for (size_t c = 0; c < table.column_count(); ++c)
    complete &= writer.set_cell(sheet, 1, static_cast<int>(c + 1),
                                Value{to_upper(table.columns()[c].name)});
  for (size_t r = 0; r < table.row_count() && complete; ++r)
    for (size_t c = 0; c < table.column_count(); ++c)
      complete &=
          writer.set_cell(sheet, static_cast<int>(r + 2), static_cast<int>(c + 1), table.at(r, c));
  if (!complete) return false;
  writer.freeze_panes(sheet, 1, 0);
  return writer.save();
}

}  // namespace

bool write_import_workbook(Platform& platform, const std::string& facturi,
                           const std::string& output_path, std::string* why, int max_rows,
                           int threads) {
  if (why) why->clear();
  const Table* table = platform.workspace.find(facturi);
  if (!table) return false;
  std::string reason;
  {
    XlsxWriter writer(platform.env, output_path, max_rows);
    writer.set_threads(threads);
    if (write_rows(*table, writer)) return true;
    reason = failure_text(writer.failure(), platform.env, max_rows);
  }
  if (why) *why = std::move(reason);
  return false;
}

}  // namespace tallevo
