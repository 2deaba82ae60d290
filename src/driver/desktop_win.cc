// The desktop on Windows: the system's own dialogs, which need no toolkit
// object of their own beside them.
#include "driver/desktop.h"
#include "platform/win/win_dialogs.h"

namespace tallevo::driver {
namespace {

class WinDesktop : public Desktop {
 public:
  WinDesktop() : dialogs_(new_win_dialogs()) {}
  Dialogs& dialogs() override { return *dialogs_; }

 private:
  std::unique_ptr<Dialogs> dialogs_;
};

}  // namespace

std::unique_ptr<Desktop> open_desktop(int&, char**, std::ostream&) {
  return std::make_unique<WinDesktop>();
}

}  // namespace tallevo::driver
