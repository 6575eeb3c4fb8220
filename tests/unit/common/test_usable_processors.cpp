/*
 * Checks how many processors the program may use. usable_processor_count folds the machine's
 * count, the affinity and the quota into one number, and cgroup_cpu_quota works out that quota
 * from the texts under /proc and /sys. The quota code gets its files through a ReadTextFn, so a
 * case supplies its own map of paths to contents and the result does not depend on the host's
 * control groups. Both tests walk a table and put the row's label into the trace of a failed
 * check.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/common/usable_processors.h"

namespace lumora {
namespace {

// The limits stand in the order machine count, affinity count, quota in processors; nullopt is a
// limit that is unknown or not set.
struct CountCase {
    const char* label;
    ProcessorLimits limits;
    int expected;
};

// The smallest limit wins, with the quota rounded up to whole processors: 1.5 of 16 gives 2 and
// 0.2 gives 1. An affinity of 0 is passed over, so a machine of 6 stays at 6, and a machine count
// of 0 still gives 1, so that there is a processor to work with.
TEST(UsableProcessors, CountsTheProcessorsTheAffinityAndQuotaAllow) {
    const std::vector<CountCase> cases = {
        {"no limit: the machine's", {16, std::nullopt, std::nullopt}, 16},
        {"affinity unknown, quota larger than the machine", {4, std::nullopt, 8.0}, 4},
        {"taskset to 2 of 16", {16, 2, std::nullopt}, 2},
        {"a quota of 4 of 16", {16, std::nullopt, 4.0}, 4},
        {"part of a processor counts as one", {16, std::nullopt, 1.5}, 2},
        {"a fifth of a processor still runs one", {16, std::nullopt, 0.2}, 1},
        {"quota below the affinity", {16, 8, 3.0}, 3},
        {"affinity below the quota", {16, 2, 6.0}, 2},
        {"an empty affinity is not believed", {6, 0, std::nullopt}, 6},
        {"a machine that says nothing", {0, std::nullopt, std::nullopt}, 1},
    };
    for (const CountCase& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(usable_processor_count(test.limits), test.expected);
    }
}

using Files = std::map<std::string, std::string>;

// The lambda holds a reference to the map, so the map must outlive the reader; in the loop below
// it belongs to the case table. A path that is not in the map gives nullopt, as a file that cannot
// be read would, which is not the same as a file with empty text.
ReadTextFn reader_of(const Files& files) {
    return [&files](const std::string& path) -> std::optional<std::string> {
        auto found = files.find(path);
        if (found == files.end()) return std::nullopt;
        return found->second;
    };
}

// In a mountinfo line the fourth field is the mount's root within the hierarchy, the fifth is the
// mount point, and the file system type follows the lone dash.
const std::string V2_MOUNT = "30 25 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
// The root is /docker/abc here, so a process in the group /docker/abc finds its files right at the
// mount point, with no group path appended.
const std::string V1_CPU_MOUNT =
    "40 36 0:33 /docker/abc /sys/fs/cgroup/cpu,cpuacct rw,relatime master:12 - cgroup cgroup "
    "rw,cpu,cpuacct\n";
// The controller is cpuset, which begins with "cpu" but is another controller: controller names
// have to match as a whole.
const std::string V1_CPUSET_MOUNT =
    "41 36 0:34 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n";
// The cpu controller has its own v1 mount while a cgroup2 tree is mounted beside it, so finding a
// cgroup2 mount does not settle where the quota is.
const std::string HYBRID_MOUNTS =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

struct QuotaCase {
    const char* label;
    Files files;
    std::optional<double> expected;
};

// A quota is the allowed time divided by the period, so 200000 over 100000 is 2.0. The groups from
// the process's own up to the mount point all count and the smallest quota wins: for /a/b the
// values 3.0, 8.0 and max give 3.0. A level without a file does not end the search, and max, -1 or
// text that is no number sets no limit.
TEST(UsableProcessors, ReadsTheControlGroupQuota) {
    const std::vector<QuotaCase> cases = {
        {"cgroup2 container with --cpus=2",
         {{"/proc/self/mountinfo", V2_MOUNT},
          {"/proc/self/cgroup", "0::/\n"},
          {"/sys/fs/cgroup/cpu.max", "200000 100000\n"}},
         2.0},
        {"cgroup2 without a quota",
         {{"/proc/self/mountinfo", V2_MOUNT},
          {"/proc/self/cgroup", "0::/\n"},
          {"/sys/fs/cgroup/cpu.max", "max 100000\n"}},
         std::nullopt},
        {"cgroup2: a parent's quota holds its children",
         {{"/proc/self/mountinfo", V2_MOUNT},
          {"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
          {"/sys/fs/cgroup/user.slice/app.scope/cpu.max", "max 100000\n"},
          {"/sys/fs/cgroup/user.slice/cpu.max", "150000 100000\n"}},
         1.5},
        {"cgroup2: the smallest along the way",
         {{"/proc/self/mountinfo", V2_MOUNT},
          {"/proc/self/cgroup", "0::/a/b\n"},
          {"/sys/fs/cgroup/a/b/cpu.max", "300000 100000"},
          {"/sys/fs/cgroup/a/cpu.max", "800000 100000"},
          {"/sys/fs/cgroup/cpu.max", "max 100000"}},
         3.0},
        {"cgroup v1 inside a container: the group is the mount's root",
         {{"/proc/self/mountinfo", V1_CPUSET_MOUNT + V1_CPU_MOUNT},
          {"/proc/self/cgroup", "5:cpuset:/docker/abc\n4:cpu,cpuacct:/docker/abc\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "50000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
         0.5},
        {"cgroup v1 without a quota (-1)",
         {{"/proc/self/mountinfo", V1_CPU_MOUNT},
          {"/proc/self/cgroup", "4:cpu,cpuacct:/docker/abc\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
         std::nullopt},
        {"hybrid: the cpu controller on v1, nothing in the unified tree",
         {{"/proc/self/mountinfo", HYBRID_MOUNTS},
          {"/proc/self/cgroup", "9:name=systemd:/\n1:cpu:/batch\n0::/\n"},
          {"/sys/fs/cgroup/cpu/batch/cpu.cfs_quota_us", "400000"},
          {"/sys/fs/cgroup/cpu/batch/cpu.cfs_period_us", "100000"},
          {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1"},
          {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000"}},
         4.0},
        {"a cpuset-only hierarchy sets no quota",
         {{"/proc/self/mountinfo", V1_CPUSET_MOUNT},
          {"/proc/self/cgroup", "5:cpuset:/\n"},
          {"/sys/fs/cgroup/cpuset/cpu.cfs_quota_us", "100000"},
          {"/sys/fs/cgroup/cpuset/cpu.cfs_period_us", "100000"}},
         std::nullopt},
        {"unreadable texts are no quota",
         {{"/proc/self/mountinfo", V2_MOUNT},
          {"/proc/self/cgroup", "0::/\n"},
          {"/sys/fs/cgroup/cpu.max", "two hundred thousand"}},
         std::nullopt},
        {"no /proc", {}, std::nullopt},
    };
    for (const QuotaCase& test : cases) {
        SCOPED_TRACE(test.label);
        // Comparing doubles for equality works because the expected quotients, such as 0.5 and
        // 1.5, are exact in binary.
        EXPECT_EQ(cgroup_cpu_quota(reader_of(test.files)), test.expected);
    }
}

}  // namespace
}  // namespace lumora
