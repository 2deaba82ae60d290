// The import workbook: Facturi as one sheet of typed cells.
#include "ledger/ledger.h"
#include "platform/core/text.h"
#include "platform/xlsxwriter/xlsx_writer.h"

namespace tallevo {

bool write_import_workbook(Platform& platform, const std::string& facturi,
                           const std::string& output_path) {
  const Table* table = platform.workspace.find(facturi);
  if (!table) return false;
  XlsxWriter writer(platform.env, output_path);
  int sheet = writer.add_sheet("Sheet1");
  // A cell that the sheet cannot take would leave a workbook that lacks
  // records; none is saved then.
  bool complete = true;
  for (size_t c = 0; c < table->column_count(); ++c)
    complete &= writer.set_cell(sheet, 1, static_cast<int>(c + 1),
                                Value{to_upper(table->columns()[c].name)});
  for (size_t r = 0; r < table->row_count() && complete; ++r)
    for (size_t c = 0; c < table->column_count(); ++c)
      complete &=
          writer.set_cell(sheet, static_cast<int>(r + 2), static_cast<int>(c + 1), table->at(r, c));
  if (!complete) return false;
  writer.freeze_panes(sheet, 1, 0);
  return writer.save();
}

}  // namespace tallevo
