#include "core/startup/prefs_file.h"

#include <nlohmann/json.hpp>

#include "core/startup/paths.h"

namespace lumora {

std::string prefs_file_text(std::string_view event_code, std::string_view email,
                            std::string_view line_break) {
    const nlohmann::ordered_json prefs = {{"event_code", event_code}, {"email", email}};
    // The library writes "\n"; no line break inside the texts survives escaping, so every
    // remaining "\n" is a layout break.
    const std::string layout = prefs.dump(2, ' ', true, nlohmann::json::error_handler_t::replace);
    std::string text;
    text.reserve(layout.size() + 8);
    for (char c : layout) {
        if (c == '\n') {
            text += line_break;
        } else {
            text += c;
        }
    }
    return text;
}

std::string platform_line_break() {
    return current_os() == OsKind::Windows ? "\r\n" : "\n";
}

}  // namespace lumora
