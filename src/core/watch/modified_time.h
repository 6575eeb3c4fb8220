#pragma once

#include <filesystem>
#include <system_error>

namespace lumora {

// The entry's modification time at the system's full precision. MinGW's std::filesystem keeps
// whole seconds only on Windows, so a photo rewritten at the same size within one second, or a
// file made in a folder in the same second as its last look, would leave the time unchanged.
std::filesystem::file_time_type modified_time(const std::filesystem::path& path,
                                              std::error_code& error);

}  // namespace lumora
