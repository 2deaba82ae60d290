// The run-wide settings and the platform bundle that every stage receives.
//
// The driver applies the settings once at start. The XLSX importer switches
// two of them for the length of a call and puts them back through
// SettingsGuard, so that no stage leaves them changed.
#pragma once

#include <string>
#include <vector>

#include "platform/core/dialogs.h"
#include "platform/core/env.h"
#include "platform/core/workspace.h"

namespace tallevo {

struct Settings {
  bool century = true;           // dates carry four-digit years
  std::string date_order = "DMY";
  bool exact_relational = true;  // relational text equality: full length
  bool exact = true;             // other text equality: exact
  bool deleted_hidden = true;
  bool confirm_overwrite = false;
  bool exclusive_open = false;   // tables opened from files are shared
  bool echo = true;              // echo of command results
  int decimals = 2;              // decimal places of computed numbers
  char decimal_point = '.';
  std::string default_folder;    // relative names resolve here
  std::vector<std::string> search_path;
};

// Restores the settings it was given to their state at construction.
class SettingsGuard {
 public:
  explicit SettingsGuard(Settings& settings) : settings_(settings), saved_(settings) {}
  ~SettingsGuard() { settings_ = saved_; }
  SettingsGuard(const SettingsGuard&) = delete;
  SettingsGuard& operator=(const SettingsGuard&) = delete;

 private:
  Settings& settings_;
  Settings saved_;
};

// What every stage is handed: the injected OS, the dialogs, the run's tables
// and settings. Only main() (and tests) assemble one.
struct Platform {
  Env& env;
  Dialogs& dialogs;
  Workspace& workspace;
  Settings& settings;
};

}  // namespace tallevo
