#pragma once

// How many processors this process may keep busy: fewer than the machine has when its CPU
// affinity (taskset, a container's cpuset, Windows' processor group and affinity mask) or a
// control group's CPU quota (a container's --cpus) allows fewer. Every pool of CPU-bound work
// is sized by it: one thread per usable processor; a thread more only waits for its turn and
// holds its photo's memory meanwhile.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// What the system says about the processors of this process.
struct ProcessorLimits {
    int machine = 1;              // processors the machine has
    std::optional<int> allowed;   // in the process's affinity; absent: not known
    std::optional<double> quota;  // processors' worth of time per period; absent: no quota
};

// One per allowed processor (the machine's when not known), fewer when the quota grants less
// time (a part of a processor counts as one), never below one.
int usable_processor_count(const ProcessorLimits& limits);

// Reads a file's whole text; absent when it cannot be read.
using ReadTextFn = std::function<std::optional<std::string>(const std::string& path)>;

// The smallest CPU quota, in processors, of the process's control group and those above it up to
// the hierarchy's mount: cgroup v2's cpu.max ("max 100000", "150000 100000"), and cgroup v1's
// cpu.cfs_quota_us / cpu.cfs_period_us (-1: none). The groups and mounts come from
// /proc/self/cgroup and /proc/self/mountinfo, read with `read` like every other file; absent
// when no group sets a quota or nothing can be read.
std::optional<double> cgroup_cpu_quota(const ReadTextFn& read);

// This machine's limits, as the system tells them now.
ProcessorLimits read_processor_limits();

// usable_processor_count(read_processor_limits()).
int usable_processors();

}  // namespace lumora
