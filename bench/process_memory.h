#pragma once

// The benchmarks' view of their own memory, from /proc/self (Linux).

#include <fstream>
#include <string>

namespace lumora::bench {

// A "kB" field of /proc/self/status ("VmRSS:", "VmHWM:"); -1 when absent.
inline long long status_kb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::string(field).size()));
    }
    return -1;
}

// Resets the kernel's peak-RSS mark so that the figure belongs to what follows alone.
inline void reset_peak_rss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

}  // namespace lumora::bench
