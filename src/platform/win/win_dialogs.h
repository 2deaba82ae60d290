// The desktop dialogs of Windows itself: the Common Item Dialog for files
// and MessageBoxW for the boxes. The program has no window of its own; each
// box and dialog is a top-level window of the desktop while it shows.
#pragma once

#include <memory>

#include "platform/dialogs/dialogs.h"

namespace tallevo {

// Dialogs over the system's own windows. The file dialogs show the request's
// title, the label beside the file-name box and the caption of the OK
// button, and offer one type, "*.EXTENSION"; every other text of theirs
// (the other buttons, the folder view) is the
// system's, in the user's language. The open dialog accepts an existing
// file only; the save dialog proposes `default_path`, adds the extension to
// a name typed without one and replaces an existing file without a
// question. Both give the chosen path in UTF-8 with the system's "\"
// separators, or empty text when cancelled or when the system cannot show
// the dialog. Boxes take CR LF line breaks as they are, show the icon of
// their kind (information, warning, stop) and come to the foreground.
// set_caption changes nothing that shows: the driver's boxes carry the
// caption as their title already, and set_busy neither: the program has no
// window of its own to carry a wait cursor during the conversion, and the
// system's arrow is every program's to keep.
// Creating the object initialises COM on the calling thread (single-
// threaded apartment) for its lifetime.
// REQUIRES: every call is made on the thread that created the object.
std::unique_ptr<Dialogs> new_win_dialogs();

}  // namespace tallevo
