/*
 * Turns the window's settings into JSON text and back, and reads and replaces the file that holds
 * them. Reading is lenient: a value that is missing or of the wrong type is dropped alone, and a
 * file that cannot be read gives empty settings. Writing lets its errors reach the caller.
 */
#include "core/startup/window_settings.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "core/common/file_bytes.h"
#include "core/common/file_replace.h"
#include "core/common/json.h"
#include "core/common/path_text.h"
#include "core/startup/prefs_file.h"

namespace lumora {
namespace {

const char* const LAST_FOLDER = "last_folder";
const char* const SPEED_LIMIT = "upload_speed_limit_mb";

std::filesystem::path folder_of(const Json& parsed) {
    const auto folder = parsed.find(LAST_FOLDER);
    if (folder == parsed.end() || !folder->is_string()) return {};
    try {
        return path_from_text(folder->get<std::string>());
    } catch (const std::exception&) {
        return {};  // a name this system cannot hold
    }
}

std::optional<double> speed_limit_of(const Json& parsed) {
    const auto limit = parsed.find(SPEED_LIMIT);
    if (limit == parsed.end() || !limit->is_number()) return std::nullopt;
    const double value = limit->get<double>();
    // A negative limit counts as never set, while 0 is kept because it means the limit is off.
    if (!(value >= 0)) return std::nullopt;
    return value;
}

}  // namespace

std::filesystem::path window_settings_file(const std::filesystem::path& prefs_file) {
    return prefs_file.parent_path() / "window_settings.json";
}

std::string window_settings_text(const WindowSettings& settings) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object[LAST_FOLDER] =
        settings.last_folder.empty() ? std::string() : path_text(settings.last_folder);
    // Tests presence, not value: a limit of 0 is written, and an absent one leaves the key out.
    if (settings.upload_speed_limit_mb) object[SPEED_LIMIT] = *settings.upload_speed_limit_mb;
    return object.dump(2) + platform_line_break();
}

WindowSettings parse_window_settings(std::string_view file_bytes) {
    const Json parsed = Json::parse(file_bytes, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) return {};
    // With last_folder 7 and a limit of 2.5, the folder comes back empty and the limit is still
    // 2.5.
    return {folder_of(parsed), speed_limit_of(parsed)};
}

WindowSettings read_window_settings(const std::filesystem::path& file) {
    try {
        return parse_window_settings(read_file_bytes(file));
    } catch (const std::exception&) {
        return {};
    }
}

void write_window_settings(const std::filesystem::path& file, const WindowSettings& settings) {
    // The text is built before the replacement starts, so a folder name that cannot be written as
    // text throws with the old file untouched.
    replace_file_contents(file, window_settings_text(settings));
}

}  // namespace lumora
