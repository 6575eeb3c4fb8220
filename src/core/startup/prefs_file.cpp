#include "core/startup/prefs_file.h"

#include <nlohmann/json.hpp>

#include "core/common/json.h"
#include "core/startup/paths.h"

namespace lumora {
namespace {

std::string member_text(const Json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) return {};
    return json_to_text(*found);
}

}  // namespace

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

std::optional<SavedAssignment> parse_prefs_text(std::string_view file_bytes) {
    // The reader refuses text that is not UTF-8 as well as text that is not JSON.
    const Json parsed = Json::parse(file_bytes, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return SavedAssignment{member_text(parsed, "event_code"), member_text(parsed, "email")};
}

std::string platform_line_break() {
    return current_os() == OsKind::Windows ? "\r\n" : "\n";
}

}  // namespace lumora
