// Message boxes and file dialogs, as the run shows them.
//
// Three implementations: Qt widgets (platform/qt), batch mode (printed, see
// new_batch_dialogs) and a recording double for tests (platform/testing).
// Every box is modal and has a single OK button.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace tallevo {

// The program's caption: the title of the boxes that the run shows itself
// (the importer's carry their own).
inline constexpr char kCaption[] = "Tallevo";

enum class Icon { kInformation, kWarning, kStop };

struct FileDialogRequest {
  std::string extension;     // filter of one extension, without the period ("xml")
  std::string label;         // text beside the file-name box ("Facturi SAGA")
  std::string button;        // caption of the open/save button ("Alege")
  std::string title;         // window title
  std::string default_path;  // proposed file (save dialog); may be empty
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Sets the program's caption. No implementation shows a window for it:
  // the desktop's boxes and dialogs are the program's only windows.
  virtual void set_caption(const std::string& caption) = 0;
  // Shows a box and returns when the user has closed it. Line breaks in
  // `text` are CR LF.
  virtual void message_box(const std::string& text, Icon icon, const std::string& title) = 0;
  // The full path of the chosen file, or empty text on cancel.
  virtual std::string open_file(const FileDialogRequest& request) = 0;
  virtual std::string save_file(const FileDialogRequest& request) = 0;
  // While busy, the program shows that it is working and asks nothing (a
  // wait cursor over its windows); set_busy(false) shows the normal pointer
  // again. Every box and file dialog ends the busy state before it shows.
  // Setting the state that holds already changes nothing.
  virtual void set_busy(bool busy) = 0;
};

// A box as a front end words it.
struct Message {
  std::string text;  // line breaks are CR LF
  Icon icon = Icon::kWarning;
  std::string title = kCaption;

  friend bool operator==(const Message&, const Message&) = default;
};

// Shows `message` as its box; returns false, so that an entry that reports
// success as a bool can end with `return show(dialogs, message);`.
inline bool show(Dialogs& dialogs, const Message& message) {
  dialogs.message_box(message.text, message.icon, message.title);
  return false;
}

// Batch mode: every box is printed as "TITLE: TEXT" (CR LF becomes a line
// break), information boxes on `out`, warning and stop boxes on `err`. The
// open dialogs answer the paths given here, in order (empty text once they
// run out); the save dialog answers its proposed default; busy shows
// nothing.
std::unique_ptr<Dialogs> new_batch_dialogs(std::ostream& out, std::ostream& err,
                                           std::vector<std::string> open_answers);

}  // namespace tallevo
