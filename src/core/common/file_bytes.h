#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace lumora {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file to read its bytes; throws Failure with the system's message when it cannot.
OpenFile open_for_reading(const std::filesystem::path& path);

// Throws Failure with the system's message for `error` (an errno value; 0 counts as EIO).
[[noreturn]] void fail_with_errno(int error);

// The whole file; throws Failure with the system's own message ("No such file or directory",
// "Permission denied", "Is a directory", ...) when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& path);

}  // namespace lumora
