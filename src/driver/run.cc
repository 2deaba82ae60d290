#include "driver/driver_internal.h"

namespace tallevo::driver {
namespace {

constexpr char kIntro[] =
    "Pentru import din SmartBill sunt necesare fisierele: \r\n"
    "1. facturi export saga (format xml) ex: F_CUI_multiple_zz.ll.aaaa.xml\r\n"
    "\r\n"
    "2. facturi export format xlsx ex: Facturi_zz_ll_aaaa.xlsx\r\n"
    "* Primul rand din fisierul xlsx trebuie sa fie completat cu denumirile coloanelor";

// The dialogs that the conversion shows: busy from its start until its
// first box (a warning, an error or the final message) or its end. The
// busy state ends here, before the box is passed on, and stays ended: what
// runs after a warning runs with the normal pointer.
class BusyUntilFirstBox final : public Dialogs {
 public:
  explicit BusyUntilFirstBox(Dialogs& dialogs) : dialogs_(dialogs) { set_busy(true); }
  ~BusyUntilFirstBox() override { set_busy(false); }
  BusyUntilFirstBox(const BusyUntilFirstBox&) = delete;
  BusyUntilFirstBox& operator=(const BusyUntilFirstBox&) = delete;

  void set_caption(const std::string& caption) override { dialogs_.set_caption(caption); }
  void message_box(const std::string& text, Icon icon, const std::string& title) override {
    set_busy(false);
    dialogs_.message_box(text, icon, title);
  }
  std::string open_file(const FileDialogRequest& request) override {
    set_busy(false);
    return dialogs_.open_file(request);
  }
  std::string save_file(const FileDialogRequest& request) override {
    set_busy(false);
    return dialogs_.save_file(request);
  }
  void set_busy(bool busy) override {
    if (busy == busy_) return;
    busy_ = busy;
    dialogs_.set_busy(busy);
  }

 private:
  Dialogs& dialogs_;
  bool busy_ = false;
};

}  // namespace

void apply_run_settings(Platform& platform, const std::string& program_folder) {
  platform.settings.default_folder = program_folder;
}

bool run_import(Platform& platform, const RunOptions& options, const Stages& stages) {
  apply_run_settings(platform, options.program_folder);
  platform.dialogs.set_caption(kCaption);
  if (options.show_intro) platform.dialogs.message_box(kIntro, Icon::kInformation, kCaption);
  std::optional<ChosenFiles> files = choose_files(platform.dialogs);
  if (!files) return false;
  BusyUntilFirstBox busy(platform.dialogs);
  Platform working{platform.env, busy, platform.settings};
  return convert(working, stages, *files, options.executor);
}

}  // namespace tallevo::driver
