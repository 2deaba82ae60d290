// The desktop that shows the interactive run's dialogs, one per system and
// chosen by the build (desktop_qt.cc: Qt widgets on Linux; desktop_win.cc:
// the system's own dialogs on Windows), with whatever its toolkit needs
// alive while they are shown.
#pragma once

#include <memory>
#include <ostream>

#include "platform/dialogs/dialogs.h"

namespace tallevo::driver {

class Desktop {
 public:
  virtual ~Desktop() = default;
  // The dialogs, valid while the desktop lives.
  virtual Dialogs& dialogs() = 0;
};

// The desktop of this session, given the program's own arguments (`argc`
// and `argv` must outlive it). nullptr, after telling `err` how to run the
// program without dialogs, when there is no desktop to show them on.
std::unique_ptr<Desktop> open_desktop(int& argc, char** argv, std::ostream& err);

}  // namespace tallevo::driver
