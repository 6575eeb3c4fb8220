#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lumora {

// The SHA-256 digest of the bytes, as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// The same for a file's bytes, read in pieces so a large file never sits in memory whole.
// Throws Failure ("Cannot read the file: <system message>") when the file cannot be read.
std::string sha256_file_hex(const std::filesystem::path& file);

}  // namespace lumora
