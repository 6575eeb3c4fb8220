#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumora::devserver {

// What the command line asks for.
struct Options {
    int port = 0;  // 0 = any free port
    std::filesystem::path cert_file;
    std::filesystem::path key_file;
    std::filesystem::path store_file;
    std::filesystem::path data_dir;
    std::filesystem::path drive_root;  // empty = no Drive folder (scans find nothing)
    bool drive_enabled = true;
    std::filesystem::path faults_file;                      // empty = no scripted faults at start
    std::uint64_t bandwidth_bytes_per_second = 0;           // what it receives; 0 = unlimited
    std::uint64_t download_bandwidth_bytes_per_second = 0;  // what it sends; 0 = unlimited
    bool help = false;                      // --help: print the usage, serve nothing
    std::size_t request_log_limit = 10000;  // the request log keeps the latest this many
};

std::string usage_text();

// Reads the arguments after the program name. Fails with std::invalid_argument naming the
// offending argument. "--help" (or "-h") anywhere asks for the usage and nothing else.
Options parse_options(const std::vector<std::string>& args);

}  // namespace lumora::devserver
