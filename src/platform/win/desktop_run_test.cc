// The interactive run of the real tallevo.exe, as a user has it: started
// without a console, it shows the introduction, the two file dialogs and
// the final box, each a window of the system's own, and writes the workbook
// beside the XLSX export. The test plays the user from outside the program.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win/wide.h"
#include "platform/win/window_testing.h"

namespace tallevo {
namespace {

// What the user saw of one window of the program.
struct Seen {
  std::wstring title;
  std::vector<std::wstring> texts;  // of its visible labels and buttons
  HWND window = nullptr;
  HWND edit = nullptr;  // the first visible edit box: a file dialog's file name
};

Seen look_at(HWND window) {
  Seen seen{testing::text_of(window), {}, window, nullptr};
  for (const testing::Control& c : testing::controls_of(window)) {
    if (!c.visible) continue;
    if (c.kind == L"Edit" && seen.edit == nullptr) seen.edit = c.hwnd;
    if ((c.kind == L"Static" || c.kind == L"Button") && !c.text.empty()) {
      seen.texts.push_back(c.text);
    }
  }
  return seen;
}

bool has(const Seen& seen, const std::wstring& text) {
  for (const std::wstring& t : seen.texts) {
    if (t == text) return true;
  }
  return false;
}

std::wstring program(const char* name) {
  return win::widen(std::string(TALLEVO_PROGRAM_DIR) + "/" + name);
}

// A scratch folder named as accountants name theirs, holding the two
// sample exports; removed with whatever is in it.
class DesktopRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::desktop_shows_windows()) GTEST_SKIP() << "no desktop to show the dialogs on";
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    folder_ = std::wstring(temp) + L"Facturi noiembrie \u0218\u021a\u0102\u00ce\u00c2 " +
              std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    for (const char* name : {"F_RO12345678_multiple_01.11.2026.xml", "Facturi_01_11_2026.xlsx"}) {
      const std::wstring from = win::widen(std::string(TALLEVO_SOURCE_DIR) + "/examples/" + name);
      ASSERT_TRUE(CopyFileW(from.c_str(), (folder_ + L"\\" + win::widen(name)).c_str(), TRUE));
    }
  }

  void TearDown() override {
    if (folder_.empty()) return;  // skipped
    for (const wchar_t* name : {L"F_RO12345678_multiple_01.11.2026.xml", L"Facturi_01_11_2026.xlsx",
                                L"facturi_mirun.xlsx"}) {
      DeleteFileW((folder_ + L"\\" + name).c_str());
    }
    EXPECT_TRUE(RemoveDirectoryW(folder_.c_str())) << "something else was left in the folder";
  }

  // Starts tallevo.exe without arguments in the scratch folder and hands
  // each window it shows to `answer`, which closes it; gives what was seen.
  // `status` is the program's exit status, or -1 when it did not end within
  // a minute.
  std::vector<Seen> run_desktop(const std::function<void(const Seen&)>& answer, DWORD& status) {
    const std::wstring exe = program("tallevo.exe");
    std::wstring command = L"\"" + exe + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    status = static_cast<DWORD>(-1);
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder_.c_str(), &startup, &process)) {
      ADD_FAILURE() << "tallevo.exe did not start: " << GetLastError();
      return {};
    }
    std::vector<Seen> seen;
    for (int ticks = 0; ticks < 600; ++ticks) {
      if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) break;
      for (HWND window : testing::windows_of(process.dwProcessId)) {
        // The dialogs fill their controls after they first show.
        Sleep(300);
        seen.push_back(look_at(window));
        answer(seen.back());
        Sleep(300);
      }
    }
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
      GetExitCodeProcess(process.hProcess, &status);
    } else {
      TerminateProcess(process.hProcess, 99);
      WaitForSingleObject(process.hProcess, INFINITE);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return seen;
  }

  std::wstring folder_;
};

// The subsystem that the program's header names, 0 when it cannot be read.
WORD subsystem_of(const char* name) {
  HANDLE file = CreateFileW(program(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  IMAGE_DOS_HEADER dos{};
  IMAGE_NT_HEADERS64 nt{};
  DWORD got = 0;
  const bool read =
      ReadFile(file, &dos, sizeof dos, &got, nullptr) && got == sizeof dos &&
      SetFilePointer(file, dos.e_lfanew, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
      ReadFile(file, &nt, sizeof nt, &got, nullptr) && got == sizeof nt;
  CloseHandle(file);
  return read && nt.Signature == IMAGE_NT_SIGNATURE ? nt.OptionalHeader.Subsystem : 0;
}

TEST(DesktopProgramsTest, TheDesktopProgramHasNoConsoleAndItsTwinHasOne) {
  EXPECT_EQ(subsystem_of("tallevo.exe"), IMAGE_SUBSYSTEM_WINDOWS_GUI);
  EXPECT_EQ(subsystem_of("tallevo.com"), IMAGE_SUBSYSTEM_WINDOWS_CUI);
}

TEST_F(DesktopRunTest, ChosenExportsGiveTheWorkbookAndTheFinalBox) {
  const std::vector<std::wstring> files = {folder_ + L"\\F_RO12345678_multiple_01.11.2026.xml",
                                           folder_ + L"\\Facturi_01_11_2026.xlsx"};
  size_t typed = 0;
  DWORD status = 0;
  const std::vector<Seen> seen = run_desktop(
      [&](const Seen& window) {
        if (window.edit != nullptr && typed < files.size()) {
          SendMessageW(window.edit, WM_SETTEXT, 0,
                       reinterpret_cast<LPARAM>(files[typed++].c_str()));
        }
        PostMessageW(window.window, WM_COMMAND, IDOK, 0);
      },
      status);
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].title, L"Tallevo");
  EXPECT_EQ(seen[1].title, L"Alege fisierul xml cu exportul de facturi in format SAGA");
  EXPECT_TRUE(has(seen[1], L"Facturi SAGA"));
  EXPECT_TRUE(has(seen[1], L"Alege"));
  EXPECT_EQ(seen[2].title, L"Alege fisierul xlsx cu exportul de facturi in format excel");
  EXPECT_TRUE(has(seen[2], L"Facturi excel"));
  EXPECT_EQ(seen[3].title, L"Tallevo");
  EXPECT_TRUE(has(seen[3], L"S-a salvat fisierul " + folder_ +
                               L"\\facturi_mirun.xlsx\r\nLansati DRAVEX > Import > Note facturi "
                               L"clienti"));
  EXPECT_NE(GetFileAttributesW((folder_ + L"\\facturi_mirun.xlsx").c_str()),
            INVALID_FILE_ATTRIBUTES);
}

TEST_F(DesktopRunTest, CancelledDialogEndsTheRunWithoutAWorkbook) {
  DWORD status = 0;
  const std::vector<Seen> seen = run_desktop(
      [](const Seen& window) {
        PostMessageW(window.window, WM_COMMAND, window.edit != nullptr ? IDCANCEL : IDOK, 0);
      },
      status);
  EXPECT_EQ(status, 1u);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].title, L"Alege fisierul xml cu exportul de facturi in format SAGA");
  EXPECT_EQ(GetFileAttributesW((folder_ + L"\\facturi_mirun.xlsx").c_str()),
            INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace tallevo
