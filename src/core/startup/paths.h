#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace lumora {

namespace fs = std::filesystem;

enum class OsKind { Windows, MacOS, Other };

// The system this program was built for.
OsKind current_os();

// Reads one environment variable; absent when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
EnvLookup process_env_lookup();

// True in a packaged build, false in a development run.
bool is_packaged_build();

// The running executable's folder, resolved.
fs::path get_executable_dir();

// The program folder: the executable's folder when packaged, the source tree's root otherwise.
fs::path get_app_dir();

// The per-user data folder (created with its parents on every call).
fs::path get_data_dir();
// The same for a given system, environment and home folder (tests use this one).
fs::path get_data_dir(OsKind os, const EnvLookup& env, const fs::path& home);

// The user's home folder.
fs::path home_dir();

// "upload_prefs.json" in the data folder; creates the data folder.
fs::path get_prefs_file();

// The asset roots of this kind of run, in the order tried.
std::vector<fs::path> asset_roots();

// The first root joined with the components that names an existing regular file.
std::optional<fs::path> get_asset_path(std::initializer_list<std::string> components);
std::optional<fs::path> find_asset(const std::vector<fs::path>& roots,
                                   const std::vector<std::string>& components);

// A path as users of this system write it (backslashes on Windows).
std::string display_path(const fs::path& path);

}  // namespace lumora
