#pragma once

// The preferences file that remembers the assignment form between runs.

#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// The preferences file's bytes: one object with "event_code" then "email", two-space indent,
// everything outside " " to "~" as lower-case \u escapes, the given line break, no line break
// after the closing brace. Both texts are UTF-8.
std::string prefs_file_text(std::string_view event_code, std::string_view email,
                            std::string_view line_break);

// The last event code and e-mail the user validated.
struct SavedAssignment {
    std::string event_code;
    std::string email;
};

// The assignment a preferences file holds: its "event_code" and "email" members, texts as they
// are, other values as JSON text, absent or null ones empty. None when the bytes are not a UTF-8
// JSON object (a damaged or foreign file is ignored, never an error).
std::optional<SavedAssignment> parse_prefs_text(std::string_view file_bytes);

// The line break of this system's text files.
std::string platform_line_break();

}  // namespace lumora
