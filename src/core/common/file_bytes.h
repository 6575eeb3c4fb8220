#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/common/errors.h"

namespace lumora {

// A file that could not be opened or read; the message is the system's own.
class FileReadFailure : public Failure {
  public:
    using Failure::Failure;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file to read its bytes; throws FileReadFailure with the system's message when it
// cannot.
OpenFile open_for_reading(const std::filesystem::path& path);

// Throws FileReadFailure with the system's message for `error` (an errno value; 0 counts as
// EIO).
[[noreturn]] void fail_with_errno(int error);

// The whole file; throws FileReadFailure with the system's own message ("No such file or
// directory", "Permission denied", "Is a directory", ...) when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& path);

}  // namespace lumora
