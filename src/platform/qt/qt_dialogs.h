// The desktop dialogs over Qt widgets: modal message boxes with one OK
// button and Qt's own (non-native) file dialogs, so that the label beside
// the file-name box and the caption of the open button are shown as given.
#pragma once

#include <memory>

#include "platform/dialogs/dialogs.h"

namespace tallevo {

// Dialogs without a main window: each box and file dialog is the program's
// only window while it shows, titled as asked and modal to the whole
// program; set_caption shows nothing. Cancelled file dialogs give empty
// text; paths are returned in UTF-8 with "/" separators. For the object's lifetime Qt's own
// texts (the file dialogs' labels, buttons and columns, the standard
// buttons) are Romanian, from the catalogue built into the program, file
// sizes and dates are shown in Romanian form ("10 octeti", "21.12.2026
// 03:02") whatever the desktop's locale, and
// busy sets the wait cursor as the application's override cursor.
// Creating it also sets the C library's numeric conventions back to "C",
// which QApplication changed to the user's, so that numbers are read and
// written as in batch mode.
// REQUIRES: a QApplication exists for the lifetime of the object.
std::unique_ptr<Dialogs> new_qt_dialogs();

}  // namespace tallevo
