#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/os/cpu_quota.h"
#include "platform/os/process.h"

namespace tallevo {

std::unique_ptr<Env> new_system_env() { return new_posix_env(); }

std::vector<std::string> command_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::string program_folder(const char* argv0) {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) exe = std::filesystem::absolute(argv0, ec);
  return exe.parent_path().string();
}

std::string current_folder() {
  std::error_code ec;
  return std::filesystem::current_path(ec).string();
}

// Bytes pass through unchanged on POSIX, console or not.
void set_up_console_output() {}

// The processors of the calling thread's affinity (taskset, a container's
// cpuset), which new threads inherit, the machine's when it cannot be read;
// fewer when the control group's CPU quota allows fewer.
int available_processors() {
  cpu_set_t set;
  int n = ::sched_getaffinity(0, sizeof set, &set) == 0
              ? CPU_COUNT(&set)
              : static_cast<int>(std::thread::hardware_concurrency());
  const std::optional<int> quota =
      cgroup_cpu_limit([](const std::string& path) -> std::optional<std::string> {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        if (!(text << in.rdbuf())) return std::nullopt;
        return text.str();
      });
  if (quota) n = std::min(n, *quota);
  return std::max(1, n);
}

}  // namespace tallevo
