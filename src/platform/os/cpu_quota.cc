/*
 * Turns the cgroup files of Linux into a processor count. The entry point reads /proc/self/cgroup
 * through the caller's reader, picks out a v2 path and a v1 cpu path, and hands each to a walker
 * that goes from that group up to the root and keeps the smallest limit. The v1 walk runs only
 * when v2 gives no limit. Text that does not parse counts as no quota, and no state is kept
 * between calls.
 */
#include "platform/os/cpu_quota.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tallevo {
namespace {

// A whole number in decimal digits, alone on its line.
std::optional<int64_t> whole_number(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The parse must consume the whole text. The "max" of a v2 group without a quota fails here and
  // so becomes nullopt.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// Processors of `quota` over `period`, rounded up; nullopt without a quota.
std::optional<int> processors(std::optional<int64_t> quota, std::optional<int64_t> period) {
  // Drops v1's -1 and keeps a zero period away from the division below.
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  // 250000 over 100000 gives 349999 / 100000 = 3.
  const int64_t n = (*quota + *period - 1) / *period;
  return n > 1 << 20 ? 1 << 20 : static_cast<int>(n < 1 ? 1 : n);
}

std::optional<int> smaller(std::optional<int> a, std::optional<int> b) {
  if (!a) return b;
  if (!b) return a;
  return *a < *b ? a : b;
}

// The group `path` and each group above it, the deepest first.
std::vector<std::string> groups_up(std::string path) {
  std::vector<std::string> groups;
  while (!path.empty() && path.back() == '/') path.pop_back();
  // "/a/b" gives "/a/b", "/a" and "", and "/" gives just "", which stands for the root of the
  // mount.
  for (;;) {
    groups.push_back(path);
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) break;
    path.erase(slash);
  }
  return groups;
}

std::optional<int> v2_limit(const SystemFileReader& read, const std::string& path) {
  std::optional<int> limit;
  for (const std::string& group : groups_up(path)) {
    const std::optional<std::string> max = read("/sys/fs/cgroup" + group + "/cpu.max");
    // Goes on upwards, as a group above may still hold a quota.
    if (!max) continue;
    const std::string_view text = *max;
    const size_t space = text.find(' ');
    if (space == std::string_view::npos) continue;
    limit = smaller(limit, processors(whole_number(text.substr(0, space)),
                                      whole_number(text.substr(space + 1))));
  }
  return limit;
}

std::optional<int> v1_limit(const SystemFileReader& read, const std::string& path) {
  std::optional<int> limit;
  for (const char* mount : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
    for (const std::string& group : groups_up(path)) {
      const std::string folder = mount + group;
      const std::optional<std::string> quota = read(folder + "/cpu.cfs_quota_us");
      if (!quota) continue;
      const std::optional<std::string> period = read(folder + "/cpu.cfs_period_us");
      limit = smaller(
          limit, processors(whole_number(*quota), period ? whole_number(*period) : std::nullopt));
    }
  }
  return limit;
}

}  // namespace

std::optional<int> cgroup_cpu_limit(const SystemFileReader& read) {
  const std::optional<std::string> cgroup = read("/proc/self/cgroup");
  if (!cgroup) return std::nullopt;
  std::optional<std::string> v2_path, v1_path;
  std::string_view rest = *cgroup;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // The last line may lack its newline; npos + 1 would wrap to 0 and repeat that line for ever.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // ID:CONTROLLERS:PATH, the path possibly holding colons itself.
    const size_t first = line.find(':');
    const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string path(line.substr(second + 1));
    if (id == "0" && controllers.empty()) {
      v2_path = path;
      continue;
    }
    for (std::string_view list = controllers; !list.empty();) {
      const size_t comma = list.find(',');
      // Compares whole list entries, so "cpuacct" does not pass for "cpu".
      if (list.substr(0, comma) == "cpu") v1_path = path;
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
  }
  std::optional<int> limit;
  if (v2_path) limit = v2_limit(read, *v2_path);
  // On a hybrid system the quota may be set on the v1 side alone.
  if (!limit && v1_path) limit = v1_limit(read, *v1_path);
  return limit;
}

}  // namespace tallevo
