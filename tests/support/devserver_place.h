#pragma once

// Where a local service started for a test listens and keeps its files: what every way of
// starting one knows alike (a child process on Linux, the launcher's service under Wine).

#include <filesystem>
#include <string>

namespace lumora::testing {

struct DevServerPlace {
    std::string host;  // as the client names it in the service's address
    int port = 0;
    std::filesystem::path data_dir;
    std::filesystem::path drive_root;
};

}  // namespace lumora::testing
