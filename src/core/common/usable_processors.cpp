/*
 * Works out how many threads of CPU-bound work the process can keep busy. read_processor_limits
 * gathers the machine's processors, the affinity count and, on Linux, the control-group quota;
 * usable_processor_count reduces them to one number. cgroup_cpu_quota lists the mounts, matches
 * the process's group to each and walks from that group up to the mount, keeping the smallest
 * quota met. Its files come through a ReadTextFn, so the walk works on whatever text the caller
 * supplies. A figure that cannot be read or parsed counts as no limit, and nothing is cached
 * between calls.
 */
#include "core/common/usable_processors.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace lumora {
namespace {

// The parts are views into `text`, which must outlive them. Two separators in a row give an empty
// part, and an empty text gives one empty part, so the result is never empty.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Without this return a text of white space alone would reach substr with npos as its start,
    // which throws.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::optional<long long> whole_number(std::string_view text) {
    text = trimmed(text);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: "max" and "100000 x" are refused, while "-1" is read
    // and left for ratio to turn down.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Compares whole items, so "cpuset,cpuacct" does not hold "cpu" as a plain substring search would
// say.
bool has_item(std::string_view list, std::string_view item) {
    const std::vector<std::string_view> items = split(list, ',');
    return std::find(items.begin(), items.end(), item) != items.end();
}

// A quota of 150000 over a period of 100000 gives 1.5 processors. Zero and negative values, v1's
// -1 among them, mean no quota, which also keeps the division away from zero.
std::optional<double> ratio(std::optional<long long> quota, std::optional<long long> period) {
    if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
    return static_cast<double>(*quota) / static_cast<double>(*period);
}

// cgroup v2's cpu.max: "<quota> <period>", the quota "max" when there is none.
std::optional<double> v2_quota(const ReadTextFn& read, const std::string& folder) {
    const std::optional<std::string> text = read(folder + "/cpu.max");
    if (!text) return std::nullopt;
    const std::vector<std::string_view> fields = split(trimmed(*text), ' ');
    if (fields.size() != 2) return std::nullopt;
    return ratio(whole_number(fields[0]), whole_number(fields[1]));
}

std::optional<double> v1_quota(const ReadTextFn& read, const std::string& folder) {
    const std::optional<std::string> quota = read(folder + "/cpu.cfs_quota_us");
    const std::optional<std::string> period = read(folder + "/cpu.cfs_period_us");
    // Neither number means anything alone, so one unreadable file drops the quota of this folder.
    if (!quota || !period) return std::nullopt;
    return ratio(whole_number(*quota), whole_number(*period));
}

using QuotaReader = std::optional<double> (*)(const ReadTextFn&, const std::string&);

// A control-group hierarchy as this process sees it: where it is mounted, the group of the
// mount's root and the process's own group.
struct Hierarchy {
    std::string mount_point;
    std::string mount_root;
    std::string group;
    QuotaReader quota = nullptr;
};

// The mounts of cgroup2 and of cgroup v1's cpu controller, from /proc/self/mountinfo:
// "id parent major:minor root mount-point options [optional...] - type source super-options".
std::vector<Hierarchy> cgroup_mounts(std::string_view mountinfo) {
    std::vector<Hierarchy> found;
    for (std::string_view line : split(mountinfo, '\n')) {
        // The number of optional fields varies from line to line, so the fields after them can
        // only be found from this separator, not by counting from the start.
        const std::size_t dash = line.find(" - ");
        if (dash == std::string_view::npos) continue;
        const std::vector<std::string_view> fields = split(line.substr(0, dash), ' ');
        const std::vector<std::string_view> tail = split(line.substr(dash + 3), ' ');
        if (fields.size() < 5 || tail.size() < 3) continue;
        // The group stays empty here; cgroup_cpu_quota fills it in before the walk.
        Hierarchy mount{std::string(fields[4]), std::string(fields[3]), {}, nullptr};
        if (tail[0] == "cgroup2") {
            mount.quota = v2_quota;
        } else if (tail[0] == "cgroup" && has_item(tail[2], "cpu")) {
            mount.quota = v1_quota;
        } else {
            continue;
        }
        found.push_back(std::move(mount));
    }
    return found;
}

// The process's group in the hierarchy of that kind, from /proc/self/cgroup: "0::/path" for
// cgroup2, "id:controllers:/path" for v1.
std::optional<std::string> group_of(std::string_view cgroups, bool v2) {
    for (std::string_view line : split(cgroups, '\n')) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        // The v2 line is told by its number 0 and its empty controller list; a v1 line must name
        // the cpu controller itself.
        const bool matches = v2 ? (line.substr(0, first) == "0" && controllers.empty())
                                : has_item(controllers, "cpu");
        if (matches) return std::string(trimmed(line.substr(second + 1)));
    }
    return std::nullopt;
}

// The smallest quota from the process's group up to the hierarchy's top as mounted.
std::optional<double> hierarchy_quota(const ReadTextFn& read, const Hierarchy& hierarchy) {
    std::string relative = hierarchy.group;
    const std::string& root = hierarchy.mount_root;
    // The group's path counts from the hierarchy's root, but the folders seen here start at the
    // mounted part, so that prefix is cut. It must end at a slash: with root "/docker/ab", group
    // "/docker/ab/x" becomes "/x", while "/docker/abc" lies outside.
    if (root != "/" && relative.compare(0, root.size(), root) == 0 &&
        (relative.size() == root.size() || relative[root.size()] == '/')) {
        relative.erase(0, root.size());
    } else if (root != "/") {
        relative.clear();  // a group outside the mounted part: only the mount's own limit shows
    }
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    std::optional<double> smallest;
    // For "/a/b" this reads the mount point plus "/a/b", then plus "/a", then the mount point
    // alone, and stops there. A parent's limit binds its children too, so the walk goes on after a
    // quota is found.
    for (;;) {
        if (std::optional<double> quota = hierarchy.quota(read, hierarchy.mount_point + relative))
            smallest = smallest ? std::min(*smallest, *quota) : *quota;
        if (relative.empty()) return smallest;
        relative.erase(relative.rfind('/'));
    }
}

#if defined(__linux__)
std::optional<std::string> read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(text).str();
}
#endif

std::optional<int> affinity_count() {
#if defined(_WIN32)
    // The processors of the process's group that its affinity mask allows.
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    // An empty mask tells nothing about the count, so it is reported as not known and the
    // machine's figure is used.
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0)
        return std::nullopt;
    int count = 0;
    // Each step clears the lowest set bit, so binary 1011 goes to 1010, 1000 and 0, counting 3.
    for (; process != 0; process &= process - 1) ++count;
    return count;
#elif defined(__linux__)
    // The set grows until it holds every processor the kernel knows of.
    for (int size = 1024; size <= (1 << 20); size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set) return std::nullopt;
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        const bool read = sched_getaffinity(0, bytes, set) == 0;
        const int count = read ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (read) return count > 0 ? std::optional<int>(count) : std::nullopt;
        // EINVAL is how the kernel says the set is too small for its mask; with another error a
        // larger set would not help.
        if (errno != EINVAL) return std::nullopt;
    }
    return std::nullopt;
#else
    return std::nullopt;
#endif
}

}  // namespace

int usable_processor_count(const ProcessorLimits& limits) {
    int count = limits.allowed && *limits.allowed > 0 ? *limits.allowed : limits.machine;
    if (limits.quota && *limits.quota > 0) {
        // Rounded up, so a quota of 1.5 on 8 processors gives 2 threads, and 0.5 gives 1.
        const double granted = std::ceil(*limits.quota);
        // Compared as a double and converted only when smaller than `count`, so a huge quota
        // cannot overflow the int.
        if (granted < count) count = static_cast<int>(granted);
    }
    return std::max(1, count);
}

std::optional<double> cgroup_cpu_quota(const ReadTextFn& read) {
    const std::optional<std::string> mountinfo = read("/proc/self/mountinfo");
    const std::optional<std::string> cgroups = read("/proc/self/cgroup");
    if (!mountinfo || !cgroups) return std::nullopt;
    std::optional<double> smallest;
    for (Hierarchy& hierarchy : cgroup_mounts(*mountinfo)) {
        // The reader chosen in cgroup_mounts also marks the version: v2_quota means a cgroup2
        // mount.
        std::optional<std::string> group = group_of(*cgroups, hierarchy.quota == v2_quota);
        if (!group) continue;
        hierarchy.group = std::move(*group);
        if (std::optional<double> quota = hierarchy_quota(read, hierarchy))
            smallest = smallest ? std::min(*smallest, *quota) : *quota;
    }
    return smallest;
}

ProcessorLimits read_processor_limits() {
    ProcessorLimits limits;
    // hardware_concurrency returns 0 when it cannot tell, which counts as one processor.
    limits.machine = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    limits.allowed = affinity_count();
#if defined(__linux__)
    limits.quota = cgroup_cpu_quota(read_whole_file);
#endif
    return limits;
}

int usable_processors() {
    return usable_processor_count(read_processor_limits());
}

}  // namespace lumora
