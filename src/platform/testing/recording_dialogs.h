// A scripted Dialogs for tests: answers the file dialogs from a script and
// records every call (caption, boxes, dialogs) in order.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/dialogs/dialogs.h"

namespace tallevo::testing {

struct RecordedBox {
  std::string text;
  Icon icon;
  std::string title;
};

class RecordingDialogs : public Dialogs {
 public:
  // Each open_file / save_file call takes the next scripted answer (empty
  // text, a cancel, once the script runs out).
  void script_open(std::string answer) { open_answers_.push_back(std::move(answer)); }
  void script_save(std::string answer) { save_answers_.push_back(std::move(answer)); }

  void set_caption(const std::string& caption) override {
    calls.push_back("set_caption");
    captions.push_back(caption);
  }
  void message_box(const std::string& text, Icon icon, const std::string& title) override {
    calls.push_back("message_box");
    boxes.push_back({text, icon, title});
  }
  std::string open_file(const FileDialogRequest& request) override {
    calls.push_back("open_file");
    open_dialogs.push_back(request);
    return take(open_answers_);
  }
  std::string save_file(const FileDialogRequest& request) override {
    calls.push_back("save_file");
    save_dialogs.push_back(request);
    return take(save_answers_);
  }
  void set_busy(bool busy) override { calls.push_back(busy ? "busy" : "not busy"); }

  // Every call in the order made: "set_caption", "message_box", "open_file",
  // "save_file", and "busy" or "not busy" for set_busy.
  std::vector<std::string> calls;

  std::vector<std::string> captions;
  std::vector<RecordedBox> boxes;
  std::vector<FileDialogRequest> open_dialogs;
  std::vector<FileDialogRequest> save_dialogs;

 private:
  static std::string take(std::deque<std::string>& q) {
    if (q.empty()) return "";
    std::string a = std::move(q.front());
    q.pop_front();
    return a;
  }
  std::deque<std::string> open_answers_;
  std::deque<std::string> save_answers_;
};

}  // namespace tallevo::testing
