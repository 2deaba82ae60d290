// The scratch folders and the thread count on POSIX (Linux's /proc).
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/testing/test_env.h"

namespace tallevo::testing {

ScratchDir::ScratchDir() {
  // mkdtemp() overwrites the six X's in place, so it needs a writable string. If it fails, path_
  // stays empty and the destructor removes nothing.
  std::string pattern = (std::filesystem::temp_directory_path() / "tallevo_test_XXXXXX").string();
  if (char* p = ::mkdtemp(pattern.data())) path_ = p;
}

int running_threads() {
  int n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++n;
  }
  return n;
}

int threads_at_rest() {
  pid_t tid = 0;
  // A short-lived thread makes the runtime start its own helpers. join() can return while the
  // ended thread is still listed, so its entry is awaited before counting.
  std::thread([&] { tid = ::gettid(); }).join();
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  for (int i = 0; i < 5000 && std::filesystem::exists(task); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return running_threads();
}

}  // namespace tallevo::testing
