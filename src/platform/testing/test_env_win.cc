// The scratch folders and the thread count on Windows.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/testing/test_env.h"
#include "platform/win/wide.h"

namespace tallevo::testing {
namespace {

// Whether the thread `id` of this process is still listed; with `id` 0,
// how many are.
int listed_threads(DWORD id) {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = ::GetCurrentProcessId();
  int n = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == self && (id == 0 || entry.th32ThreadID == id)) ++n;
  ::CloseHandle(snapshot);
  return n;
}

}  // namespace

// With "/" separators, which Windows takes as well, so that the paths the
// tests build with file() and the ones the program joins read the same.
ScratchDir::ScratchDir() {
  std::unique_ptr<Env> env = new_system_env();
  std::string temp = env->temp_dir();
  std::replace(temp.begin(), temp.end(), '\\', '/');
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const std::string p = temp + "/tallevo_test_" + random_hex();
    if (::CreateDirectoryW(win::file_path(p).c_str(), nullptr)) path_ = p;
  }
}

int running_threads() { return listed_threads(0); }

int threads_at_rest() {
  DWORD id = 0;
  std::thread([&] { id = ::GetCurrentThreadId(); }).join();
  for (int i = 0; i < 5000 && listed_threads(id) > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return running_threads();
}

}  // namespace tallevo::testing
