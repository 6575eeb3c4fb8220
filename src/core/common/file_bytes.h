#pragma once

#include <filesystem>
#include <string>

namespace lumora {

// The whole file; throws Failure with the system's own message ("No such file or directory",
// "Permission denied", "Is a directory", ...) when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& path);

}  // namespace lumora
