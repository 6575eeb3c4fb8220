#pragma once

// The first step of every photo operation on a file, shared by the upload and the compression
// side: reading it from disk.

#include <cstdint>
#include <filesystem>
#include <string>

namespace lumora {

// The whole file; throws Failure with the system's own message ("No such file or directory",
// "Permission denied", "Is a directory", ...) when it cannot be read, and with "The file is
// empty." when it holds no bytes.
std::string read_photo_file(const std::filesystem::path& path);

// Throws Failure("The file is empty.") for a size of 0: for callers that send a file from disk
// without reading it whole.
void require_photo_bytes(std::uintmax_t size);

}  // namespace lumora
