// The run-wide settings and the platform bundle that every stage receives.
//
// The driver fixes the settings once at start and no stage changes them.
// The rules of the run that need no setting (how texts compare, how dates
// are read and written, that a written file replaces an old one) live in
// the code that applies them: text.h, date.h, relational.h, atomic_file.h.
#pragma once

#include <string>

#include "platform/dialogs/dialogs.h"
#include "platform/os/env.h"

namespace tallevo {

struct Settings {
  char decimal_point = '.';    // of the number texts that the importer reads
  std::string default_folder;  // relative table-file names resolve here

  friend bool operator==(const Settings&, const Settings&) = default;
};

// What every stage is handed: the injected OS, the dialogs and the run's
// settings. Only main() (and tests) assemble one.
struct Platform {
  Env& env;
  Dialogs& dialogs;
  Settings& settings;
};

}  // namespace tallevo
