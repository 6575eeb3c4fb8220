#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/common/callbacks.h"
#include "core/common/json.h"
#include "core/startup/config.h"
#include "core/upload/summary.h"

namespace lumora {

// What an upload run gets from its caller.
struct UploadRunRequest {
    std::string event_code;  // trimmed
    std::string email;       // trimmed
    Json validation;         // the validation result
    ProgressFn on_progress;
    CancelFn cancel_check;
    Settings settings;
    SleepFn sleep = real_sleep;
    // Replaces the size-scaled transfer time-out; only tests set it.
    std::optional<double> timeout_override_seconds;
};

// Uploads every image file under `folder` (subfolders included) to the validated event, fitted
// under the event's photo quality: first it drops the names the service already holds, then
// sends the rest with a few workers (see choose_workers). Progress lines go to on_progress;
// cancel_check stops new files and marks the summary cancelled. One file's failure is counted
// and the run goes on. Throws Failure before any upload when the event has no usable quality.
UploadSummary upload_folder(const std::filesystem::path& folder, const UploadRunRequest& request);

int choose_workers(const std::vector<std::filesystem::path>& files, const Settings& settings);
std::string scaling_banner(const std::string& photo_quality, long long count);
// The path relative to the folder, with the platform's separator.
std::string relative_name(const std::filesystem::path& file, const std::filesystem::path& folder);

}  // namespace lumora
