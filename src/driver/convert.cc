#include <new>
#include <optional>

#include "driver/driver_internal.h"
#include "ledger/ledger.h"
#include "platform/core/env.h"
#include "saga/saga.h"

namespace tallevo::driver {
namespace {

// Closes every table of the run when the conversion returns, whichever step
// it ended at; on the way through each table is closed at its own step.
class CloseAllOnExit {
 public:
  explicit CloseAllOnExit(Workspace& workspace) : workspace_(workspace) {}
  ~CloseAllOnExit() { workspace_.close_all(); }
  CloseAllOnExit(const CloseAllOnExit&) = delete;
  CloseAllOnExit& operator=(const CloseAllOnExit&) = delete;

 private:
  Workspace& workspace_;
};

// Runs a stage; when it runs out of memory, warns with `what` it was reading
// or writing and gives nullopt. What the stage held is gone by then.
template <class Stage>
auto guarded(Platform& platform, const std::string& what, Stage&& stage)
    -> std::optional<decltype(stage())> {
  try {
    return stage();
  } catch (const std::bad_alloc&) {
    platform.dialogs.message_box(std::string(kOutOfMemory) + "\r\n" + what, Icon::kWarning,
                                 kCaption);
    return std::nullopt;
  }
}

}  // namespace

std::string output_path(const std::string& xlsx_path) {
  return path_join(path_folder(xlsx_path), kOutputName);
}

bool convert(Platform& platform, const Stages& stages, const ChosenFiles& files) {
  Workspace& tables = platform.workspace;
  CloseAllOnExit close_all(tables);

  const auto saga = [&](auto&& stage) {
    return guarded(platform, files.saga, stage).value_or(false);
  };
  if (!saga([&] { return stages.read_saga_export(platform, files.saga); })) return false;
  const bool saga_built = saga([&] { return stages.build_facturi_saga(platform); });
  tables.close(kAntetTable);
  tables.close(kDetaliiTable);
  if (!saga_built) return false;

  const std::string xls_table = guarded(platform, files.xlsx, [&] {
                                  return stages.importfromxlsx(platform, files.xlsx, 2, "sheet 1",
                                                               true, true, 1, kXlsResultTable);
                                }).value_or("");
  if (xls_table.empty()) return false;
  const bool xls_built = guarded(platform, files.xlsx, [&] {
                           return stages.build_facturi_xls(platform, xls_table);
                         }).value_or(false);
  tables.close(xls_table);
  if (!xls_built) return false;

  const std::string both = files.saga + "\r\n" + files.xlsx;
  const auto joined = [&](auto&& stage) { return guarded(platform, both, stage).value_or(false); };
  const bool facturi_built = joined([&] { return stages.build_facturi(platform); });
  tables.close(kSagaTable);
  tables.close(kXlsTable);
  if (!facturi_built) return false;
  const bool result_built = joined([&] { return stages.build_facturi_result(platform); });
  tables.close(kFacturiTable);
  if (!result_built) return false;

  const std::string output = output_path(files.xlsx);
  std::string why;
  const std::optional<bool> saved = guarded(platform, output, [&] {
    return stages.write_import_workbook(platform, kResultTable, output, why);
  });
  if (!saved) return false;
  if (!*saved) {
    platform.dialogs.message_box(
        "Fisierul " + output + " nu a putut fi salvat" + (why.empty() ? "" : "\r\n" + why),
        Icon::kWarning, kCaption);
    return false;
  }
  platform.dialogs.message_box(
      "S-a salvat fisierul " + output + "\r\nLansati DRAVEX > Import > Note facturi clienti",
      Icon::kInformation, kCaption);
  tables.close(kResultTable);
  return true;
}

}  // namespace tallevo::driver
