#include "driver/driver_internal.h"
#include "platform/text/text.h"

namespace tallevo::driver {
namespace {

const FileDialogRequest kSagaDialog{"xml", "Facturi SAGA", "Alege",
                                    "Alege fisierul xml cu exportul de facturi in format SAGA", ""};
const FileDialogRequest kXlsxDialog{"xlsx", "Facturi excel", "Alege",
                                    "Alege fisierul xlsx cu exportul de facturi in format excel",
                                    ""};

// One dialog and its test: the extension of the chosen file, in lower case,
// must be exactly the dialog's. Empty text when cancelled or refused.
std::string choose(Dialogs& dialogs, const FileDialogRequest& request) {
  std::string path = dialogs.open_file(request);
  if (path.empty()) return "";
  if (to_lower(path_extension(path)) != request.extension) {
    dialogs.message_box("Fisierul trebuie sa fie de tip " + request.extension + "!", Icon::kWarning,
                        kCaption);
    return "";
  }
  return path;
}

}  // namespace

std::optional<ChosenFiles> choose_files(Dialogs& dialogs) {
  ChosenFiles files;
  files.saga = choose(dialogs, kSagaDialog);
  if (files.saga.empty()) return std::nullopt;
  files.xlsx = choose(dialogs, kXlsxDialog);
  if (files.xlsx.empty()) return std::nullopt;
  return files;
}

}  // namespace tallevo::driver
