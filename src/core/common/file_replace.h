#pragma once

#include <filesystem>
#include <string_view>

namespace lumora {

// Writes `bytes` as the whole new content of `file`: written beside it and renamed over it, so a
// failed write never leaves half a file. Throws Failure naming the file with the system's
// reason.
void replace_file_contents(const std::filesystem::path& file, std::string_view bytes);

}  // namespace lumora
