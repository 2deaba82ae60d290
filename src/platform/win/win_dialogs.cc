#include "platform/win/win_dialogs.h"

// clang-format off
#include <windows.h>
#include <shobjidl.h>
#include <wrl/client.h>
// clang-format on

#include <string>

#include "platform/win/wide.h"

namespace tallevo {
namespace {

using Microsoft::WRL::ComPtr;

UINT box_icon(Icon icon) {
  switch (icon) {
    case Icon::kInformation:
      return MB_ICONINFORMATION;
    case Icon::kWarning:
      return MB_ICONWARNING;
    case Icon::kStop:
      return MB_ICONSTOP;
  }
  return 0;
}

// The folder and name of a proposed file, split at the last separator of
// either kind; a drive's or the root's separator stays with the folder.
struct SplitPath {
  std::wstring folder;
  std::wstring name;
};

SplitPath split_path(const std::wstring& path) {
  const size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return {L"", path};
  return {path.substr(0, cut == 0 || path[cut - 1] == L':' ? cut + 1 : cut), path.substr(cut + 1)};
}

// A new object of the class `kind`, or null when COM cannot make one.
template <typename T>
ComPtr<T> create(REFCLSID kind) {
  ComPtr<T> object;
  if (FAILED(CoCreateInstance(kind, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object)))) {
    return nullptr;
  }
  return object;
}

class WinDialogs : public Dialogs {
 public:
  WinDialogs() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    com_ready_ = SUCCEEDED(hr);
  }

  ~WinDialogs() override {
    if (com_ready_) CoUninitialize();
  }

  WinDialogs(const WinDialogs&) = delete;
  WinDialogs& operator=(const WinDialogs&) = delete;

  void set_caption(const std::string&) override {}

  void message_box(const std::string& text, Icon icon, const std::string& title) override {
    // Without an owner the box is a window of its own in the task bar, the
    // only one the program shows.
    MessageBoxW(nullptr, win::widen(text).c_str(), win::widen(title).c_str(),
                MB_OK | box_icon(icon) | MB_SETFOREGROUND);
  }

  std::string open_file(const FileDialogRequest& request) override {
    ComPtr<IFileOpenDialog> dialog = create<IFileOpenDialog>(CLSID_FileOpenDialog);
    if (!dialog) return "";
    return show(*dialog.Get(), request, FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST);
  }

  std::string save_file(const FileDialogRequest& request) override {
    ComPtr<IFileSaveDialog> dialog = create<IFileSaveDialog>(CLSID_FileSaveDialog);
    if (!dialog) return "";
    const std::wstring extension = win::widen(request.extension);
    dialog->SetDefaultExtension(extension.c_str());
    if (!request.default_path.empty()) {
      const SplitPath proposed = split_path(win::widen(request.default_path));
      ComPtr<IShellItem> folder;
      if (!proposed.folder.empty() &&
          SUCCEEDED(SHCreateItemFromParsingName(proposed.folder.c_str(), nullptr,
                                                IID_PPV_ARGS(&folder)))) {
        dialog->SetFolder(folder.Get());
      }
      dialog->SetFileName(proposed.name.c_str());
    }
    return show(*dialog.Get(), request, FOS_PATHMUSTEXIST);
  }

  // The pointer belongs to a window, and the run shows none of its own
  // between the boxes; set for the whole system it would change every
  // program's, and a crash would leave it so. The conversion shows none.
  void set_busy(bool) override {}

 private:
  // Sets the request's texts and its one type on `dialog`, shows it and
  // gives the chosen file's path.
  static std::string show(IFileDialog& dialog, const FileDialogRequest& request,
                          FILEOPENDIALOGOPTIONS options) {
    FILEOPENDIALOGOPTIONS current = 0;
    dialog.GetOptions(&current);
    // Files that the run writes replace older ones without a question, and
    // the run's working folder stays where the program was started.
    dialog.SetOptions((current & ~FOS_OVERWRITEPROMPT) | options | FOS_FORCEFILESYSTEM |
                      FOS_NOCHANGEDIR);
    // One type, named by its pattern, as the Qt dialogs show it.
    const std::wstring pattern = L"*." + win::widen(request.extension);
    const COMDLG_FILTERSPEC types[] = {{pattern.c_str(), pattern.c_str()}};
    dialog.SetFileTypes(1, types);
    dialog.SetTitle(win::widen(request.title).c_str());
    dialog.SetFileNameLabel(win::widen(request.label).c_str());
    dialog.SetOkButtonLabel(win::widen(request.button).c_str());
    if (FAILED(dialog.Show(nullptr))) return "";  // cancelled, or no dialog
    ComPtr<IShellItem> chosen;
    if (FAILED(dialog.GetResult(&chosen))) return "";
    wchar_t* path = nullptr;
    if (FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path))) return "";
    std::string utf8 = win::narrow(path);
    CoTaskMemFree(path);
    return utf8;
  }

  bool com_ready_ = false;
};

}  // namespace

std::unique_ptr<Dialogs> new_win_dialogs() { return std::make_unique<WinDialogs>(); }

}  // namespace tallevo
