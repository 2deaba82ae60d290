/*
 * Answers the Dialogs interface without a screen: boxes are printed to one of two streams, and
 * file dialogs reply at once from the given paths or the proposed default.
 */
#include <ostream>

#include "platform/dialogs/dialogs.h"

namespace tallevo {
namespace {

class BatchDialogs : public Dialogs {
 public:
  BatchDialogs(std::ostream& out, std::ostream& err, std::vector<std::string> answers)
      : out_(out), err_(err), answers_(std::move(answers)) {}

  void set_caption(const std::string&) override {}

  void message_box(const std::string& text, Icon icon, const std::string& title) override {
    std::string printed;
    for (size_t i = 0; i < text.size(); ++i) {
      // Drops a CR only when an LF follows; a CR on its own is printed.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      printed += text[i];
    }
    std::ostream& to = icon == Icon::kInformation ? out_ : err_;
    to << title << ": " << printed << '\n';
    // Flushed at once, so the text is out even if the run breaks off later.
    to.flush();
  }

  std::string open_file(const FileDialogRequest&) override {
    if (next_ >= answers_.size()) return "";
    return answers_[next_++];
  }

  std::string save_file(const FileDialogRequest& request) override { return request.default_path; }

  void set_busy(bool) override {}

 private:
  // Both streams are held by reference and must outlive this object.
  std::ostream& out_;
  std::ostream& err_;
  std::vector<std::string> answers_;
  size_t next_ = 0;
};

}  // namespace

std::unique_ptr<Dialogs> new_batch_dialogs(std::ostream& out, std::ostream& err,
                                           std::vector<std::string> open_answers) {
  return std::make_unique<BatchDialogs>(out, err, std::move(open_answers));
}

}  // namespace tallevo
