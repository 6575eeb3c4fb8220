#pragma once

#include <QString>
#include <string>

namespace lumora {

// Exactly 8 characters (code points), each a decimal or other digit of any script.
bool is_event_code(const QString& trimmed_code);

// Something before the first "@", and a domain with a "." whose last piece has 2+ characters.
bool email_looks_complete(const QString& trimmed_email);

// A JSON string literal that holds only ASCII: everything outside " " to "~" as \u escapes of
// its UTF-16 units in lower-case hex, except the usual short escapes.
std::string json_ascii_string(const QString& text);

// The preferences file's bytes: one object with "event_code" then "email", two-space indent,
// the given line break, no line break after the closing brace.
std::string prefs_file_text(const QString& event_code, const QString& email,
                            const std::string& line_break);

// The line break of this system's text files.
std::string platform_line_break();

}  // namespace lumora
