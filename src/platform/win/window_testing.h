// What the tests of the Windows desktop see of the windows on the screen, as
// a user would: the top-level windows of a process, the controls in them,
// their texts.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tallevo::testing {

// The text (title, caption, contents) of `window`.
inline std::wstring text_of(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), text.size())));
  return text;
}

// One child window of a dialog.
struct Control {
  HWND hwnd;
  std::wstring kind;  // window class: "Static", "Button", "Edit", "ComboBox"…
  std::wstring text;
  bool visible;
};

// Every child window of `dialog`, at any depth, in the system's order.
inline std::vector<Control> controls_of(HWND dialog) {
  std::vector<Control> found;
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM into) -> BOOL {
        wchar_t kind[64] = L"";
        GetClassNameW(child, kind, 64);
        reinterpret_cast<std::vector<Control>*>(into)->push_back(
            {child, kind, text_of(child), IsWindowVisible(child) != FALSE});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The visible top-level windows of the process `process` that carry a title.
// Tests that run beside each other show windows of the same titles; each
// looks at its own process's.
inline std::vector<HWND> windows_of(DWORD process) {
  struct Search {
    DWORD process;
    std::vector<HWND> found;
  } search{process, {}};
  EnumWindows(
      [](HWND window, LPARAM into) -> BOOL {
        auto* s = reinterpret_cast<Search*>(into);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->process && IsWindowVisible(window) && GetWindowTextLengthW(window) > 0) {
          s->found.push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// False where no desktop shows windows (Wine without a display, a service's
// session): every dialog would fail at once there.
inline bool desktop_shows_windows() {
  HWND probe = CreateWindowExW(0, L"Button", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  if (probe == nullptr) return false;
  DestroyWindow(probe);
  return true;
}

}  // namespace tallevo::testing
