// The processors that a Linux control group lets a process use: its CPU
// quota, read from the files of the cgroup file system.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tallevo {

// Reads a whole file of the system (under /proc or /sys); nullopt when it
// cannot be read.
using SystemFileReader = std::function<std::optional<std::string>(const std::string& path)>;

// The processors that the CPU quota of the process's control group allows:
// quota over period, rounded up, at least 1, the smallest over the group
// and the groups above it. The groups are those that /proc/self/cgroup
// names: cgroup v2 ("0::PATH", the file /sys/fs/cgroup/PATH/cpu.max, "max
// PERIOD" or "QUOTA PERIOD") or, failing that, v1's cpu controller
// ("N:cpu,cpuacct:PATH", the files cpu.cfs_quota_us, -1 without a quota,
// and cpu.cfs_period_us under /sys/fs/cgroup/cpu,cpuacct/PATH or
// /sys/fs/cgroup/cpu/PATH). nullopt when no quota is set or none can be
// read.
std::optional<int> cgroup_cpu_limit(const SystemFileReader& read);

}  // namespace tallevo
