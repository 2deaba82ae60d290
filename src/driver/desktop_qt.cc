// The desktop on Linux: Qt widgets, once a display is known to answer (Qt
// ends the program when its platform cannot connect).
#include <stdlib.h>

#include <QApplication>

#include "driver/desktop.h"
#include "driver/driver_internal.h"
#include "platform/qt/display_probe.h"
#include "platform/qt/qt_dialogs.h"

namespace tallevo::driver {
namespace {

class QtDesktop : public Desktop {
 public:
  QtDesktop(int& argc, char** argv) : app_(argc, argv), dialogs_(new_qt_dialogs()) {}
  Dialogs& dialogs() override { return *dialogs_; }

 private:
  QApplication app_;
  std::unique_ptr<Dialogs> dialogs_;
};

}  // namespace

std::unique_ptr<Desktop> open_desktop(int& argc, char** argv, std::ostream& err) {
  if (!has_display(getenv("DISPLAY"), getenv("WAYLAND_DISPLAY"),
                   getenv("QT_QPA_PLATFORM")) ||
      !display_reachable()) {
    err << "tallevo: no display to show the dialogs on; without one, run it in batch mode:\n"
           "  tallevo --saga FILE.xml --xlsx FILE.xlsx\n";
    return nullptr;
  }
  return std::make_unique<QtDesktop>(argc, argv);
}

}  // namespace tallevo::driver
