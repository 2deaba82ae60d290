// A build without dialogs: the interactive run is refused, with the way to
// run the program in batch mode.
#include "driver/desktop.h"

namespace tallevo::driver {

std::unique_ptr<Desktop> open_desktop(int&, char**, std::ostream& err) {
  err << "tallevo: this build shows no dialogs; run it in batch mode:\n"
         "  tallevo --saga FILE.xml --xlsx FILE.xlsx\n";
  return nullptr;
}

}  // namespace tallevo::driver
