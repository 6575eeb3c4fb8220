#pragma once

// The window's own settings file, beside the preferences file (which keeps its exact form, as
// other tools read it): the folder where the next folder chooser opens, and the window's upload
// speed limit.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

struct WindowSettings {
    // The last folder chosen in any folder chooser; empty when none was.
    std::filesystem::path last_folder;
    // "Limit upload speed" as last set: MB/s, 0 when off; absent when never set (the settings'
    // UPLOAD_SPEED_LIMIT then holds).
    std::optional<double> upload_speed_limit_mb;
};

// "window_settings.json" in the preferences file's folder.
std::filesystem::path window_settings_file(const std::filesystem::path& prefs_file);

// The file's bytes: a JSON object with "last_folder" as UTF-8 text and, once set,
// "upload_speed_limit_mb" as a number. Throws Failure when the
// folder's name is not text (it is then not remembered).
std::string window_settings_text(const WindowSettings& settings);

// The settings the bytes hold, each on its own; a damaged or foreign file holds none (never an
// error).
WindowSettings parse_window_settings(std::string_view file_bytes);

// The settings of the file; a missing, unreadable or damaged file holds none.
WindowSettings read_window_settings(const std::filesystem::path& file);

// Replaces the file with these settings; throws Failure with the system's reason.
void write_window_settings(const std::filesystem::path& file, const WindowSettings& settings);

}  // namespace lumora
