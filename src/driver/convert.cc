#include <new>
#include <optional>
#include <vector>

#include "driver/driver_internal.h"
#include "ledger/ledger.h"
#include "platform/os/env.h"

namespace tallevo::driver {
namespace {

// Runs a stage; when it runs out of memory, warns with `what` it was reading
// or writing and gives nullopt. What the stage held is gone by then.
template <class Stage>
auto guarded(Dialogs& dialogs, const std::string& what, Stage&& stage)
    -> std::optional<decltype(stage())> {
  try {
    return stage();
  } catch (const std::bad_alloc&) {
    dialogs.message_box(std::string(kOutOfMemory) + "\r\n" + what, Icon::kWarning, kCaption);
    return std::nullopt;
  }
}

// The value that a guarded stage made, or nullopt once the stage's error has
// been shown (or the run ran out of memory in it).
template <class T>
std::optional<T> shown(Dialogs& dialogs, std::optional<Result<T>> result) {
  if (!result) return std::nullopt;
  if (!result->ok()) {
    show(dialogs, message_of(result->status()));
    return std::nullopt;
  }
  return std::move(*result).value();
}

std::vector<std::string> names_of(const Table& table) { return {table.name()}; }
std::vector<std::string> names_of(const SagaExport& tables) {
  return {tables.antet.name(), tables.detalii.name()};
}

// Lets go of tables of the run, telling the observer.
template <class Tables>
void release(const Stages& stages, std::optional<Tables>& held) {
  std::vector<std::string> names;
  if (stages.released) names = names_of(*held);
  held.reset();
  for (const std::string& name : names) stages.released(name);
}

// The import of the XLSX export and the boxes it asks to show first.
struct ImportOutcome {
  std::vector<Status> notices;
  std::optional<Result<ImportedTable>> imported;
};

// The XLSX export's import: a task of the run's executor, started by a
// worker as soon as one is free, or by the caller's thread when its outcome
// is first asked for. On an executor with workers the import runs to its
// end whatever happens meanwhile, its outcome dropped when nobody takes it;
// on one without, it never starts unless taken.
class PendingImport {
 public:
  PendingImport(const Stages& stages, Platform& platform, const std::string& path,
                Executor& executor)
      : alongside_(executor.workers() > 0),
        request_(xlsx_request(path, &executor)),
        task_(executor, [this, &stages, &platform] {
          outcome_.imported =
              stages.import_xlsx(platform.env, platform.settings, request_, outcome_.notices);
        }) {}
  ~PendingImport() {
    if (!alongside_ || taken_) return;
    try {
      task_.wait();
    } catch (...) {
      // The run has ended already, its own failure shown; what the import
      // threw goes with its outcome.
    }
  }
  PendingImport(const PendingImport&) = delete;
  PendingImport& operator=(const PendingImport&) = delete;

  // The outcome, once. Memory that ran out in the import is thrown here.
  ImportOutcome take() {
    taken_ = true;
    task_.wait();
    return std::move(outcome_);
  }

 private:
  const bool alongside_;
  bool taken_ = false;
  const ImportRequest request_;
  ImportOutcome outcome_;
  TaskHandle task_;  // last: it starts once the rest is in place
};

}  // namespace

ImportRequest xlsx_request(const std::string& path, Executor* executor) {
  ImportRequest request;
  request.path = path;
  request.start_row = 2;
  request.sheet = std::string("sheet 1");
  request.in_memory = true;
  request.sparse = true;
  request.header = 1;
  request.table_name = kXlsResultTable;
  request.executor = executor;
  return request;
}

std::string output_path(const std::string& xlsx_path) {
  return path_join(path_folder(xlsx_path), kOutputName);
}

bool convert(Platform& platform, const Stages& stages, const ChosenFiles& files,
             Executor* executor) {
  Dialogs& dialogs = platform.dialogs;
  const auto guard = [&](const std::string& what, auto&& stage) {
    return guarded(dialogs, what, stage);
  };
  // The workbook is written beside the XLSX export under a fixed name, which
  // may be one of the exports themselves (or a link to one).
  const std::string output = output_path(files.xlsx);
  for (const std::string& input : {files.saga, files.xlsx}) {
    if (platform.env.same_file(input, output))
      return show(dialogs, message_of(Status(StatusCode::kOutputIsAnExport, {.file = output})));
  }
  // The two exports are independent until they are joined.
  const StageExecutor run_executor(executor);
  PendingImport import(stages, platform, files.xlsx, *run_executor);

  std::optional<SagaExport> saga =
      shown(dialogs,
            guard(files.saga, [&] { return stages.read_saga_export(platform.env, files.saga); }));
  if (!saga) return false;
  std::optional<Table> facturi_saga = shown(
      dialogs,
      guard(files.saga, [&] { return stages.build_facturi_saga(saga->antet, saga->detalii); }));
  release(stages, saga);
  if (!facturi_saga) return false;

  std::optional<Table> xlsx_rows = guard(files.xlsx, [&]() -> std::optional<Table> {
    ImportOutcome outcome = import.take();
    for (const Status& notice : outcome.notices) show(dialogs, import_message(notice));
    if (!outcome.imported->ok()) {
      show(dialogs, message_of(outcome.imported->status()));
      return std::nullopt;
    }
    return std::move(*outcome.imported).value().table;
  }).value_or(std::nullopt);
  if (!xlsx_rows) return false;
  std::optional<Table> facturi_xls =
      shown(dialogs, guard(files.xlsx, [&] {
              Result<Table> built = stages.build_facturi_xls(*xlsx_rows);
              if (built.ok() && stages.exports_joined)
                stages.exports_joined(*facturi_saga, built.value(), *xlsx_rows);
              return built;
            }));
  release(stages, xlsx_rows);
  if (!facturi_xls) return false;

  const std::string both = files.saga + "\r\n" + files.xlsx;
  std::optional<Table> facturi = shown(
      dialogs, guard(both, [&] { return stages.build_facturi(*facturi_saga, &*facturi_xls); }));
  release(stages, facturi_saga);
  release(stages, facturi_xls);
  if (!facturi) return false;
  std::optional<Table> result = guard(both, [&] { return stages.build_facturi_result(*facturi); });
  release(stages, facturi);
  if (!result) return false;

  const std::optional<Status> saved = guard(output, [&] {
    Status status = stages.write_import_workbook(*result, platform.env, output);
    if (status.ok() && stages.saved) stages.saved(*result);
    return status;
  });
  if (!saved) return false;
  if (!saved->ok()) return show(dialogs, message_of(*saved));
  dialogs.message_box(
      "S-a salvat fisierul " + output + "\r\nLansati DRAVEX > Import > Note facturi clienti",
      Icon::kInformation, kCaption);
  release(stages, result);
  return true;
}

}  // namespace tallevo::driver
