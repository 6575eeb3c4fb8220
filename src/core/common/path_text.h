#pragma once

// File names cross between the system's own form (UTF-16 on Windows, bytes elsewhere) and the
// UTF-8 text that the rest of the program, the service and the screen use. They cross here and
// nowhere else: std::filesystem's narrow strings would use the Windows code page instead, which
// throws or mangles a name such as "結婚式" on a Western system.

#include <filesystem>
#include <string>
#include <string_view>

namespace lumora {

// The path as UTF-8 text. Throws Failure, naming the file, when the name is not text: invalid
// UTF-16 (a lone surrogate) on Windows, invalid UTF-8 elsewhere.
std::string path_text(const std::filesystem::path& path);

// The path for messages and logs: like path_text, but never throws; what is not text shows as
// U+FFFD.
std::string path_shown(const std::filesystem::path& path);

// path_shown with "/" between the components on every system.
std::string generic_path_shown(const std::filesystem::path& path);

// The path that UTF-8 text names. On Windows throws Failure when the text is not valid UTF-8;
// elsewhere the bytes are the name as they are.
std::filesystem::path path_from_text(std::string_view text);

}  // namespace lumora
