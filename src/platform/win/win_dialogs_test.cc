/*
 * Runs the dialogs for real and answers them from a second thread, as each dialog call blocks the
 * test's own until its window closes. A test creates a User with the window's title and an action
 * before it makes the dialog call. The action notes what the window shows in locals of the test
 * and posts the command that closes it. found() joins the thread, so the test calls it before it
 * reads those locals.
 */
#include "platform/win/win_dialogs.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/wide.h"
#include "platform/win/window_testing.h"

namespace tallevo {
namespace {

using testing::Control;
using testing::controls_of;

// The result points into `controls` and is valid only as long as that vector.
const Control* visible_control(const std::vector<Control>& controls, const std::wstring& kind,
                               const std::wstring& text) {
  for (const Control& c : controls) {
    if (c.visible && c.kind == kind && c.text == text) return &c;
  }
  return nullptr;
}

// Looks only among this process's windows, so another program's window with the same title is not
// taken.
HWND own_window(const std::wstring& title) {
  for (HWND window : testing::windows_of(GetCurrentProcessId())) {
    if (testing::text_of(window) == title) return window;
  }
  return nullptr;
}

// Plays the user on a thread of its own: waits for the top-level window
// titled `title` (the dialog call blocks the test's thread), gives it to
// `act`, which inspects and closes it. Fails the test when no such window
// shows within 30 s.
class User {
 public:
  User(std::wstring title, std::function<void(HWND)> act)
      : thread_([this, title = std::move(title), act = std::move(act)] {
          for (int tries = 0; tries < 600 && !stop_; ++tries) {
            if (HWND window = own_window(title)) {
              // The dialog fills its controls after it first shows.
              Sleep(300);
              act(window);
              found_ = true;
              return;
            }
            Sleep(50);
          }
        }) {}
  // Ends a wait still going on and joins, so that the action does not outlive the locals it
  // captured by reference.
  ~User() {
    stop_ = true;
    thread_.join();
  }
  User(const User&) = delete;
  User& operator=(const User&) = delete;

  bool found() {
    thread_.join();
    // A joined thread cannot be joined again, so an empty one takes its place for the destructor.
    thread_ = std::thread([] {});
    return found_;
  }

 private:
  std::atomic<bool> stop_ = false;
  std::atomic<bool> found_ = false;
  // Declared last: members are initialised in this order, and the thread uses both flags once it
  // runs.
  std::thread thread_;
};

std::wstring temp_folder() {
  wchar_t path[MAX_PATH + 1];
  // The length leaves out the terminating null; the path ends in a backslash, so a name can be
  // appended directly.
  const DWORD n = GetTempPathW(MAX_PATH + 1, path);
  return std::wstring(path, n);
}

class WinDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::desktop_shows_windows()) GTEST_SKIP() << "no desktop to show the dialogs on";
  }
};

TEST_F(WinDialogsTest, BoxShowsTextCaptionAndIconOfItsKind) {
  // Romanian letters and the CR LF of a two-line message, as given.
  const std::string text = "Fisierul \xc8\x98\xc8\x9a\xc4\x82\xc3\x8e\xc3\x82\r\na doua linie";
  // The same text in UTF-16: the bytes C8 98 above are U+0218, for example.
  const std::wstring shown = L"Fisierul \u0218\u021a\u0102\u00ce\u00c2\r\na doua linie";
  const struct {
    Icon icon;
    LPCTSTR system_icon;
  } rows[] = {{Icon::kInformation, IDI_INFORMATION},
              {Icon::kWarning, IDI_WARNING},
              {Icon::kStop, IDI_ERROR}};
  auto dialogs = new_win_dialogs();
  for (const auto& row : rows) {
    bool text_shown = false, icon_shown = false;
    User user(L"Tallevo \u0218", [&](HWND box) {
      const HICON expected = LoadIcon(nullptr, row.system_icon);
      for (const Control& c : controls_of(box)) {
        if (c.kind != L"Static") continue;
        text_shown = text_shown || c.text == shown;
        // Handles can be compared, as LoadIcon gives the system's shared icon and not a copy.
        icon_shown = icon_shown ||
                     reinterpret_cast<HICON>(SendMessageW(c.hwnd, STM_GETICON, 0, 0)) == expected;
      }
      // Posted, not sent, so the action ends without waiting for the box to close.
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    dialogs->message_box(text, row.icon, "Tallevo \xc8\x98");
    EXPECT_TRUE(user.found()) << static_cast<int>(row.icon);
    EXPECT_TRUE(text_shown) << static_cast<int>(row.icon);
    EXPECT_TRUE(icon_shown) << static_cast<int>(row.icon);
  }
}

// Fills in the file-name box of the file dialog `dialog` and presses the
// button captioned "Alege", after noting the texts the dialog shows.
struct FileDialogSeen {
  bool label = false;
  bool button = false;
  bool type = false;
};

void choose(HWND dialog, const std::wstring& label, const std::wstring& type,
            const std::wstring& typed, FileDialogSeen& seen) {
  const std::vector<Control> controls = controls_of(dialog);
  seen.label = visible_control(controls, L"Static", label) != nullptr;
  const Control* ok = visible_control(controls, L"Button", L"Alege");
  seen.button = ok != nullptr;
  for (const Control& c : controls) {
    if (c.kind == L"ComboBox" && c.visible) {
      // Filled only when the list holds exactly one type and its text fits with the null, at most
      // 63 characters; otherwise `item` stays empty and does not match.
      wchar_t item[64] = L"";
      if (SendMessageW(c.hwnd, CB_GETCOUNT, 0, 0) == 1 &&
          SendMessageW(c.hwnd, CB_GETLBTEXTLEN, 0, 0) < 64) {
        SendMessageW(c.hwnd, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(item));
      }
      seen.type = seen.type || item == type;
    }
  }
  for (const Control& c : controls) {
    if (c.kind == L"Edit" && c.visible) {
      SendMessageW(c.hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
      break;
    }
  }
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

class WinFileDialogsTest : public WinDialogsTest {
 protected:
  void SetUp() override {
    WinDialogsTest::SetUp();
    // GTEST_SKIP returns only from the base SetUp, so the skip is checked again before the folder
    // is made.
    if (IsSkipped()) return;
    folder_ = temp_folder() + L"tallevo dialog \u0218\u021a";
    CreateDirectoryW(folder_.c_str(), nullptr);
  }
  void TearDown() override {
    if (folder_.empty()) return;  // skipped
    // RemoveDirectoryW takes only an empty folder, so the file goes first; in tests that wrote
    // none this call just fails.
    DeleteFileW((folder_ + L"\\FACTURI.xml").c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  std::wstring write(const std::wstring& name) {
    const std::wstring path = folder_ + L"\\" + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    CloseHandle(file);
    return path;
  }
  std::wstring folder_;
};

TEST_F(WinFileDialogsTest, OpenDialogShowsItsTextsAndGivesTheTypedFile) {
  // The open dialog accepts only a file that exists, so it is written before the dialog shows.
  const std::wstring file = write(L"FACTURI.xml");
  FileDialogSeen seen;
  User user(L"Alege fisierul xml cu exportul de facturi in format SAGA",
            [&](HWND dialog) { choose(dialog, L"Facturi SAGA", L"*.xml", file, seen); });
  auto dialogs = new_win_dialogs();
  const std::string chosen =
      dialogs->open_file({"xml", "Facturi SAGA", "Alege",
                          "Alege fisierul xml cu exportul de facturi in format SAGA", ""});
  EXPECT_TRUE(user.found());
  EXPECT_EQ(chosen, win::narrow(file));
  EXPECT_TRUE(seen.label);
  EXPECT_TRUE(seen.button);
  EXPECT_TRUE(seen.type);
}

TEST_F(WinFileDialogsTest, CancelledOpenDialogGivesEmptyText) {
  // The cancel command makes Show() fail, which open_file turns into empty text.
  User user(L"Alege fisierul xlsx cu exportul de facturi in format excel",
            [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); });
  auto dialogs = new_win_dialogs();
  EXPECT_EQ(dialogs->open_file({"xlsx", "Facturi excel", "Alege",
                                "Alege fisierul xlsx cu exportul de facturi in format excel", ""}),
            "");
  EXPECT_TRUE(user.found());
}

TEST_F(WinFileDialogsTest, SaveDialogProposesTheDefaultAndAddsTheExtension) {
  FileDialogSeen seen;
  std::wstring proposed;
  User user(L"Salveaza tabelul", [&](HWND dialog) {
    // Read before choose() types over the proposed name.
    for (const Control& c : controls_of(dialog)) {
      if (c.kind == L"Edit" && c.visible) proposed = c.text;
    }
    // Typed without an extension: "altul" comes back as "altul.dbf". The dialog only gives a path
    // and writes no file, so the folder stays empty for TearDown.
    choose(dialog, L"Tabel", L"*.dbf", folder_ + L"\\altul", seen);
  });
  auto dialogs = new_win_dialogs();
  const std::string chosen = dialogs->save_file(
      {"dbf", "Tabel", "Alege", "Salveaza tabelul", win::narrow(folder_ + L"\\facturi.dbf")});
  EXPECT_TRUE(user.found());
  EXPECT_EQ(proposed, L"facturi.dbf");
  EXPECT_EQ(chosen, win::narrow(folder_ + L"\\altul.dbf"));
  EXPECT_TRUE(seen.label);
  EXPECT_TRUE(seen.button);
  EXPECT_TRUE(seen.type);
}

}  // namespace
}  // namespace tallevo
