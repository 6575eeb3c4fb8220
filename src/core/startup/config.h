#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/errors.h"

namespace lumora {

// The settings, read once at start-up.
struct Settings {
    std::string api_base_url;
    long long upload_workers = 2;
    long long upload_retries = 4;
    long long upload_timeout_seconds = 300;
    // A photo under a name the event holds for a different photo, and the later of two photos of
    // one name, go as NAME-2 (-3, ...) instead of failing. Off unless asked for.
    bool rename_taken_names = false;
    // The most MB/s (1 MB = 1,048,576 bytes) that a run's photos take, all connections together;
    // 0: no limit.
    double upload_speed_limit_mb = 0;
};

// The production base address this build was configured with.
std::string default_api_base_url();

using EnvironmentList = std::vector<std::pair<std::string, std::string>>;

// A copy of the process environment, name and value.
EnvironmentList process_environment();

// The NAME=value lines of a .env text; blank lines and # comments are skipped, matching quotes
// stripped, an "export " prefix dropped.
EnvironmentList parse_dotenv_text(std::string_view text);

// Reads a .env file as parse_dotenv_text does. Fails with the system's message when the file
// cannot be read.
EnvironmentList read_dotenv_file(const std::filesystem::path& file);

// A speed limit in MB/s as written: digits with at most one decimal point; none otherwise.
std::optional<double> parse_megabytes_per_second(std::string_view text);

// Builds the settings from the .env entries (may be empty) and the environment, which wins.
// Names match the field names in any letter case. A number that does not parse fails with
// a message naming the setting and its value (UPLOAD_SPEED_LIMIT takes decimals and no value
// below 0); so does a service address that does not begin with
// "https://" (any letter case).
Settings load_settings(const EnvironmentList& environment, const EnvironmentList& dotenv);

// The start-up way: ".env" from the working directory (when present) and the process environment.
Settings load_settings_from_process();

// The one settings instance. init_settings() creates it at start-up; settings() creates it
// from the process on first use when start-up did not.
const Settings& init_settings();
const Settings& settings();

}  // namespace lumora
