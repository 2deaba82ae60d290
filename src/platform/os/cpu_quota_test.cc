/*
 * Checks cgroup_cpu_limit() against a table of made-up systems, without touching the real /proc or
 * /sys. Each case maps full paths to file contents, a lambda over that map plays the
 * SystemFileReader, and the result is compared with the wanted count.
 */
#include "platform/os/cpu_quota.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tallevo {
namespace {

TEST(CpuQuotaTest, ReadsTheQuotaOfTheProcesssGroup) {
  using Files = std::map<std::string, std::string>;
  // Paths must match those the code builds letter for letter, since a misspelt one just looks like
  // an unreadable file. With /a/b at 800000 and /a at 200000 over 100000, the limits are 8 and 2,
  // so 2 wins. For v1 mounted at the container's own group, nothing exists under /docker/x or
  // /docker, and the walk finds its 3 only at the root of the mount.
  const struct {
    const char* name;
    Files files;
    // nullopt stands for no limit found, whether the quota is unset, malformed or missing.
    std::optional<int> want;
  } kCases[] = {
      {"no /proc/self/cgroup", {}, std::nullopt},
      {"v2 without a quota",
       {{"/proc/self/cgroup", "0::/user.slice/session-2.scope\n"},
        {"/sys/fs/cgroup/user.slice/session-2.scope/cpu.max", "max 100000\n"}},
       std::nullopt},
      {"v2, two and a half processors rounded up",
       {{"/proc/self/cgroup", "0::/app\n"}, {"/sys/fs/cgroup/app/cpu.max", "250000 100000\n"}},
       3},
      {"v2, a fraction of one",
       {{"/proc/self/cgroup", "0::/app\n"}, {"/sys/fs/cgroup/app/cpu.max", "10000 100000\n"}},
       1},
      {"v2, the group above holds the smaller quota",
       {{"/proc/self/cgroup", "0::/a/b\n"},
        {"/sys/fs/cgroup/a/b/cpu.max", "800000 100000\n"},
        {"/sys/fs/cgroup/a/cpu.max", "200000 100000\n"}},
       2},
      {"v2 in its own namespace: the group is the root",
       {{"/proc/self/cgroup", "0::/\n"}, {"/sys/fs/cgroup/cpu.max", "400000 100000\n"}},
       4},
      {"v2, a line that does not read",
       {{"/proc/self/cgroup", "0::/app\n"}, {"/sys/fs/cgroup/app/cpu.max", "lots 100000\n"}},
       std::nullopt},
      {"v2, no period",
       {{"/proc/self/cgroup", "0::/app\n"}, {"/sys/fs/cgroup/app/cpu.max", "200000 0\n"}},
       std::nullopt},
      {"v1, cpu,cpuacct",
       {{"/proc/self/cgroup", "12:memory:/docker/x\n4:cpu,cpuacct:/docker/x\n1:name=systemd:/\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/docker/x/cpu.cfs_quota_us", "150000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/docker/x/cpu.cfs_period_us", "100000\n"}},
       2},
      {"v1 without a quota",
       {{"/proc/self/cgroup", "4:cpuacct,cpu:/\n"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      {"v1 mounted at the container's own group",
       {{"/proc/self/cgroup", "4:cpu:/docker/x\n"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "300000"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000"}},
       3},
      {"v1 cpuacct alone is no cpu controller",
       {{"/proc/self/cgroup", "4:cpuacct:/\n"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "300000"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000"}},
       std::nullopt},
      {"a hybrid system: v2 without a quota, v1 with one",
       {{"/proc/self/cgroup", "0::/\n3:cpu,cpuacct:/\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "200000"},
        {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000"}},
       2},
  };
  for (const auto& c : kCases) {
    const Files& files = c.files;
    const std::optional<int> got =
        cgroup_cpu_limit([&files](const std::string& path) -> std::optional<std::string> {
          const auto it = files.find(path);
          // Answers as the real reader does for a file that cannot be read, which makes the walk
          // skip that group.
          if (it == files.end()) return std::nullopt;
          return it->second;
        });
    // The name tells which case failed, as all cases share this line.
    EXPECT_EQ(got, c.want) << c.name;
  }
}

}  // namespace
}  // namespace tallevo
