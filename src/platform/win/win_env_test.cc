// The Env on Windows: the paths Windows users type, the names Windows
// reserves, and the atomic save against what they meet there: a read-only
// old workbook, one that a spreadsheet program holds open.
#include <gtest/gtest.h>
#include <windows.h>

#include <bit>
#include <string>
#include <vector>

#include "platform/os/atomic_file.h"
#include "platform/os/process.h"
#include "platform/os/signal_cleanup.h"
#include "platform/testing/test_env.h"
#include "platform/win/wide.h"

namespace tallevo {
namespace {

using ::tallevo::testing::ScratchDir;

// Each row runs through all four splitting functions, which look for separators only from the end
// of the root on. In "C:\b.xml" the root is the 2 characters "C:" and the last separator sits
// right behind it, so the folder keeps that separator: "C:\". In "\\srv\share\e.xlsx" the root
// takes 11 characters and the same rule gives "\\srv\share\". "C:b.xml" has no separator, so its
// folder is the bare drive and the path counts as relative.
TEST(WinPathsTest, DrivesSharesAndBothSeparators) {
  const struct Row {
    std::string path, folder, name, extension;
    bool absolute;
  } rows[] = {
      {"C:\\a\\b.xml", "C:\\a", "b.xml", "xml", true},
      {"C:/a/b.xml", "C:/a", "b.xml", "xml", true},
      {"C:\\a/b.xml", "C:\\a", "b.xml", "xml", true},
      {"C:\\b.xml", "C:\\", "b.xml", "xml", true},
      {"C:b.xml", "C:", "b.xml", "xml", false},
      {"\\\\srv\\share\\d\\e.xlsx", "\\\\srv\\share\\d", "e.xlsx", "xlsx", true},
      {"\\\\srv\\share\\e.xlsx", "\\\\srv\\share\\", "e.xlsx", "xlsx", true},
      {"//srv/share/e.xlsx", "//srv/share/", "e.xlsx", "xlsx", true},
      {"a.b\\c", "a.b", "c", "", false},
      {"c", "", "c", "", false},
      {"D:\\Contabilitate\\Facturi noiembrie ȘȚĂÎÂ\\export.xml",
       "D:\\Contabilitate\\Facturi noiembrie ȘȚĂÎÂ", "export.xml", "xml", true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(path_folder(row.path), row.folder) << row.path;
    EXPECT_EQ(path_file_name(row.path), row.name) << row.path;
    EXPECT_EQ(path_extension(row.path), row.extension) << row.path;
    EXPECT_EQ(path_is_absolute(row.path), row.absolute) << row.path;
  }
  // The last separator already in the folder is reused, so "C:\a/x" goes on with "/". A bare "C:"
  // gets none, since "C:\b" would name another place than "C:b".
  const std::string joins[][3] = {
      {"C:\\a", "b", "C:\\a\\b"}, {"C:/a", "b", "C:/a/b"},   {"C:\\a/x", "b", "C:\\a/x/b"},
      {"C:\\", "b", "C:\\b"},     {"C:", "b", "C:b"},        {"x", "b", "x\\b"},
      {"", "b", "b"},             {"\\\\srv\\share", "b", "\\\\srv\\share\\b"},
  };
  for (const auto& j : joins) EXPECT_EQ(path_join(j[0], j[1]), j[2]) << j[0];
  // The dot at index 4 comes before the last separator at 6, so it belongs to the folder and the
  // extension is appended, not replaced.
  EXPECT_EQ(path_with_extension("C:\\a.b\\c", "xlsx"), "C:\\a.b\\c.xlsx");
  EXPECT_EQ(path_with_extension("C:\\a.b\\c.xml", "xlsx"), "C:\\a.b\\c.xlsx");
}

TEST(WinPathsTest, WidePathsTakeNoLimitAndNoReinterpretation) {
  // Windows takes a path behind "\\?\" literally, so "/" , "." and ".." must be resolved before
  // the prefix goes on.
  EXPECT_EQ(win::file_path("C:/a/b"), L"\\\\?\\C:\\a\\b");
  EXPECT_EQ(win::file_path("C:\\a\\.\\x\\..\\b"), L"\\\\?\\C:\\a\\b");
  EXPECT_EQ(win::file_path("\\\\srv\\share\\b"), L"\\\\?\\UNC\\srv\\share\\b");
  // A path that has the prefix already must not get a second one.
  EXPECT_EQ(win::file_path("\\\\?\\C:\\a"), L"\\\\?\\C:\\a");
  EXPECT_EQ(win::narrow(win::widen("ȘȚĂÎÂ șțăîâ €")), "ȘȚĂÎÂ șțăîâ €");
}

class WinEnvTest : public ::testing::Test {
 protected:
  std::unique_ptr<Env> env_ = new_system_env();
  ScratchDir dir_;

  std::string Folder(const std::string& name) {
    const std::string path = dir_.file(name);
    // EXPECT and not ASSERT: gtest's fatal checks return without a value, which a function
    // returning a string does not allow.
    EXPECT_TRUE(::CreateDirectoryW(win::file_path(path).c_str(), nullptr)) << path;
    return path;
  }
};

TEST_F(WinEnvTest, RomanianLettersBlanksAndPathsLongerThanTheOldLimit) {
  const std::string romanian = Folder("Facturi noiembrie ȘȚĂÎÂ");
  // Must follow the folder above, because CreateDirectoryW makes only the last level. The 200
  // letters stay below the 255 that one name may have; only the whole path gets too long.
  const std::string deep = Folder("Facturi noiembrie ȘȚĂÎÂ/" + std::string(200, 'd'));
  for (const std::string& folder : {romanian, deep}) {
    const std::string file = path_join(folder, "export ș.xml");
    ASSERT_TRUE(env_->write_file(file, "<a/>")) << file;
    EXPECT_TRUE(env_->file_exists(file)) << file;
    EXPECT_EQ(env_->read_file(file), "<a/>") << file;
    std::string backslashes = file;
    for (char& c : backslashes)
      if (c == '/') c = '\\';
    EXPECT_EQ(env_->read_file(backslashes), "<a/>") << file;
    auto readable = env_->open_readable(file);
    ASSERT_NE(readable, nullptr) << file;
    EXPECT_EQ(readable->size(), 4u);
    const std::string moved = path_join(folder, "mutat ț.xml");
    // The reader opened above is still alive here, so an open reader must hinder neither the
    // rename nor the removal.
    EXPECT_TRUE(env_->rename_file(file, moved)) << file;
    EXPECT_TRUE(env_->remove_file(moved)) << file;
  }
  // Guards the test itself: the two names and the "/" between them give 28 + 1 + 200 = 229 bytes,
  // and the scratch folder's path has to supply the rest.
  EXPECT_GT(deep.size(), 260u);
  // Folders are listed too, by name alone and without what lies inside them.
  EXPECT_EQ(env_->list_dir(dir_.path()), std::vector<std::string>{"Facturi noiembrie ȘȚĂÎÂ"});
  EXPECT_EQ(env_->list_dir(romanian), std::vector<std::string>{std::string(200, 'd')});
}

TEST_F(WinEnvTest, DeviceNamesFoldersAndPipesAreNoFiles) {
  // A device name counts in either case, and with an extension, a closing dot or a blank before
  // the extension. It must be the whole stem, though: "CONSOLE" and "nul_" are ordinary, as is
  // "COM10" with its two digits.
  const struct Row {
    const char* name;
    bool device;
  } rows[] = {
      {"CON", true},       {"nul", true},         {"NUL.txt", true},   {"com1", true},
      {"COM9.xml", true},  {"LPT1", true},        {"aux.", true},      {"CONIN$", true},
      {"prn .xlsx", true}, {"CONSOLE.txt", false}, {"COM10", false}, {"nul_.xml", false},
  };
  for (const Row& row : rows) {
    const std::string path = dir_.file(row.name);
    EXPECT_EQ(env_->write_file(path, "x"), !row.device) << row.name;
    EXPECT_EQ(env_->read_file(path).has_value(), !row.device) << row.name;
    EXPECT_EQ(env_->file_exists(path), !row.device) << row.name;
    // Removed at once, so that the listing at the end can show that no device name left a file
    // behind.
    if (!row.device) EXPECT_TRUE(env_->remove_file(path)) << row.name;
  }
  EXPECT_EQ(env_->open_readable(Folder("sub")), nullptr);

  const std::wstring pipe = L"\\\\.\\pipe\\tallevo_test_" + win::widen(random_hex());
  // The server end exists and lets a client read, so the nullptr below comes from refusing a pipe,
  // not from a missing name.
  HANDLE server = ::CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 0, 0,
                                     0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  EXPECT_EQ(env_->open_readable(win::narrow(pipe)), nullptr);
  ::CloseHandle(server);
  EXPECT_EQ(env_->list_dir(dir_.path()), std::vector<std::string>{"sub"});
}

class WinSaveTest : public WinEnvTest {
 protected:
  // Built from dir_, which is ready by then because base class members are initialized first.
  std::string target_ = dir_.file("facturi_mirun.xlsx");

  bool Save(const std::string& data) {
    // A new AtomicFile for each call; after a failed append, commit is not reached.
    AtomicFile out(*env_, target_);
    return out.ok() && out.append(data) && out.commit();
  }
  std::vector<std::string> Files() { return env_->list_dir(dir_.path()); }
};

TEST_F(WinSaveTest, TheWorkbookAppearsWholeOrNotAtAll) {
  ASSERT_TRUE(env_->write_file(target_, "old"));
  {
    // The block ends without a commit, so the destructor has to drop the staged file.
    AtomicFile out(*env_, target_);
    ASSERT_TRUE(out.append("half"));
    // Staged under a hidden name that no other program can open meanwhile.
    const std::vector<std::string> staged = Files();
    // Fatal, since staged[0] is read next. The test relies on the listing putting ".tallevo."
    // before "facturi_".
    ASSERT_EQ(staged.size(), 2u);
    const std::string temp = dir_.file(staged[0]);
    EXPECT_TRUE(staged[0].starts_with(".tallevo.") && staged[0].ends_with(".tmp")) << staged[0];
    // This open shares everything, so a refusal can only stem from how the staged file itself is
    // held.
    HANDLE other = ::CreateFileW(win::file_path(temp).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    if (other != INVALID_HANDLE_VALUE) ::CloseHandle(other);
  }
  EXPECT_EQ(Files(), std::vector<std::string>{"facturi_mirun.xlsx"});
  EXPECT_EQ(env_->read_file(target_), "old");

  EXPECT_TRUE(Save("new"));
  EXPECT_EQ(Files(), std::vector<std::string>{"facturi_mirun.xlsx"});
  EXPECT_EQ(env_->read_file(target_), "new");
}

TEST_F(WinSaveTest, AReadOnlyOldWorkbookIsKept) {
  ASSERT_TRUE(env_->write_file(target_, "old"));
  const std::wstring wide = win::file_path(target_);
  ASSERT_TRUE(::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
  AtomicFile out(*env_, target_);
  // The save may fail at either step; what counts is that it does not succeed.
  EXPECT_FALSE(out.append("new") && out.commit());
  EXPECT_EQ(out.fault(), FileFault::kReadOnly);
  EXPECT_EQ(env_->read_file(target_), "old");
  // `out` is still alive, so the failed save must have removed its staged file without waiting for
  // the destructor.
  EXPECT_EQ(Files(), std::vector<std::string>{"facturi_mirun.xlsx"});
  // Windows does not delete a read-only file, so the attribute has to go before the scratch folder
  // is cleared.
  ASSERT_TRUE(::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL));
}

// A spreadsheet program opens the workbook it shows without sharing its
// deletion; a viewer may share reading and writing, never the rename.
TEST_F(WinSaveTest, AnOldWorkbookOpenElsewhereIsKeptAndSaidToBeInUse) {
  // Neither mode includes FILE_SHARE_DELETE, which replacing the file needs, so both must end in
  // the same fault.
  for (DWORD sharing : {DWORD{0}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
    // Puts "old" back for the second round, as the first one ends with "new" saved.
    ASSERT_TRUE(env_->write_file(target_, "old")) << sharing;
    HANDLE held = ::CreateFileW(win::file_path(target_).c_str(), GENERIC_READ, sharing, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << sharing;
    {
      AtomicFile out(*env_, target_);
      EXPECT_FALSE(out.append("new") && out.commit()) << sharing;
      EXPECT_EQ(out.fault(), FileFault::kInUse) << sharing;
    }
    ::CloseHandle(held);
    // Read only after the handle is closed: with sharing 0 nobody else could open the file before.
    EXPECT_EQ(env_->read_file(target_), "old") << sharing;
    EXPECT_EQ(Files(), std::vector<std::string>{"facturi_mirun.xlsx"}) << sharing;
    // The same save succeeds once the handle is gone, so the refusal left nothing behind that
    // blocks a later one.
    EXPECT_TRUE(Save("new")) << sharing;
    EXPECT_EQ(env_->read_file(target_), "new") << sharing;
  }
}

// Run by the test below as a process of its own: stages a save in the
// folder that TALLEVO_CHILD_FOLDER names and waits to be ended.
TEST(WinInterruptTest, DISABLED_StagesASaveAndWaits) {
  wchar_t folder[4096];
  // The call returns 0 for a missing variable, so a run without the parent fails here instead of
  // waiting.
  ASSERT_GT(::GetEnvironmentVariableW(L"TALLEVO_CHILD_FOLDER", folder, 4096), 0u);
  install_signal_cleanup();
  std::unique_ptr<Env> env = new_system_env();
  AtomicFile out(*env, path_join(win::narrow(folder), "facturi_mirun.xlsx"));
  // 1 << 20 is 1,048,576 bytes. The sleep after it is bounded, so a child whose parent is gone
  // ends by itself after a minute.
  ASSERT_TRUE(out.append(std::string(1 << 20, 'x')));
  ::Sleep(60000);
}

// A process ended from outside (as the console handler ends it on Ctrl+C,
// Ctrl+Break or a closed window, with 130; or the task manager) leaves no
// staged file: it goes with the process's handles.
TEST(WinInterruptTest, AnEndedSaveLeavesNothing) {
  wchar_t self[4096];
  ASSERT_GT(::GetModuleFileNameW(nullptr, self, 4096), 0u);
  std::unique_ptr<Env> env = new_system_env();
  ScratchDir dir;
  // Set before the child starts, which inherits this environment, and cleared right after so that
  // it does not stay in the test process.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TALLEVO_CHILD_FOLDER", win::widen(dir.path()).c_str()));
  // The quotes keep a program path with blanks in one piece. The filter limits the child to the
  // one disabled test, so it does not start this test again.
  std::wstring command = L"\"" + std::wstring(self) +
                         L"\" --gtest_also_run_disabled_tests"
                         L" --gtest_filter=WinInterruptTest.DISABLED_StagesASaveAndWaits";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  // CreateProcessW may write into the command line, hence the modifiable string and data().
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &child));
  ::SetEnvironmentVariableW(L"TALLEVO_CHILD_FOLDER", nullptr);
  // Waits for the child's staged file, for 20000 sleeps of at least 1 ms, so about 20 seconds or
  // more.
  for (int i = 0; i < 20000 && env->list_dir(dir.path()).size() != 1; ++i) ::Sleep(1);
  // Catches the loop running out. It is not fatal, so the child is still ended and its handles
  // closed.
  EXPECT_EQ(env->list_dir(dir.path()).size(), 1u);
  ::TerminateProcess(child.hProcess, 130);
  // TerminateProcess returns before the process is gone; the folder may be judged only after this
  // wait.
  EXPECT_EQ(::WaitForSingleObject(child.hProcess, 30000), WAIT_OBJECT_0);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  EXPECT_EQ(env->list_dir(dir.path()), std::vector<std::string>{});
}

TEST(WinProcessTest, FoldersAndProcessorsAsTheSystemGivesThem) {
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system));
  // One bit for each processor the process may use: a mask of 0x0F gives 4, however many the
  // system has.
  EXPECT_EQ(available_processors(), std::popcount(static_cast<unsigned long long>(process)));
  std::unique_ptr<Env> env = new_system_env();
  // Holds only while the test program is built under this name; the argument of program_folder is
  // ignored on Windows.
  EXPECT_TRUE(env->file_exists(path_join(program_folder(""), "platform_os_test.exe")));
  // current_folder gives "" on failure, and an empty path is not absolute, so this catches that
  // too.
  EXPECT_TRUE(path_is_absolute(current_folder())) << current_folder();
  EXPECT_TRUE(path_is_absolute(env->temp_dir())) << env->temp_dir();
}

}  // namespace
}  // namespace tallevo
