#pragma once

// The preferences file that remembers the assignment form between runs.

#include <string>
#include <string_view>

namespace lumora {

// The preferences file's bytes: one object with "event_code" then "email", two-space indent,
// everything outside " " to "~" as lower-case \u escapes, the given line break, no line break
// after the closing brace. Both texts are UTF-8.
std::string prefs_file_text(std::string_view event_code, std::string_view email,
                            std::string_view line_break);

// The line break of this system's text files.
std::string platform_line_break();

}  // namespace lumora
