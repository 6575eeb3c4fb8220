#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/callbacks.h"
#include "core/startup/config.h"

namespace lumora {

// The media type of a file name's extension (lower case); "application/octet-stream" otherwise.
std::string guess_media_type(const std::filesystem::path& name);

// What every upload of one run shares.
struct UploadContext {
    std::string event_code;  // trimmed by the caller, sent as is
    std::string email;
    std::string photo_quality;  // a valid key
    ProgressFn on_progress;     // may be empty
    Settings settings;
    SleepFn sleep = real_sleep;
    // Replaces the size-scaled transfer time-out; only tests set it (a stalled service would
    // otherwise hold a test for at least 180 s).
    std::optional<double> timeout_override_seconds;
};

// Sends one photo (oriented, fitted) with retries; throws Failure with the last error text.
void upload_one_file(const std::filesystem::path& path, const UploadContext& context);

}  // namespace lumora
