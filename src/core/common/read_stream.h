#pragma once

#include <cstdio>
#include <filesystem>

namespace lumora {

// Opens a file to read its bytes ("rb"); null with errno set when it cannot. On Windows the file
// stays free to be renamed or deleted meanwhile, as on other systems: a photographer culling a
// photo while this program reads it is never told that the file is in use.
std::FILE* open_read_stream(const std::filesystem::path& path);

}  // namespace lumora
