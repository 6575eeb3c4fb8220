#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/common/json.h"
#include "core/net/http.h"
#include "core/startup/config.h"
#include "core/upload/drive_download_limits.h"
#include "core/upload/summary.h"
#include "core/upload/upload_folder.h"

namespace lumora {

inline constexpr const char* DRIVE_SCAN_MISSING_MESSAGE =
    "This Lumora server does not support Google Drive import yet. The live API still needs the "
    "Drive update (scan endpoint is missing).";

// POST drive/scan (240 s, never retried); the answer object, or a Failure. An answer that is not
// an object, or whose `images` is present but not a list, fails with a clear message. Stops with
// Cancelled once `cancel` answers true.
Json scan_drive_folder(const Settings& settings, std::string_view event_code,
                       std::string_view email, std::string_view folder_url,
                       const CancelFn& cancel = {});

// The scan answer as an object, checked as scan_drive_folder describes; a Failure otherwise.
Json drive_scan_result(const HttpResponse& answer);

// What a completed scan tells the user: "Scanned Google Drive folder \"{folder_name}\": {count}
// image(s) including subfolders.{suffix}" (or "...: no image files found.{suffix}").
std::string drive_scan_message(const Json& scan);
// The scan's `folder_name` as text and its `images` (an empty list when absent or empty).
std::string drive_scan_folder_name(const Json& scan);
Json drive_scan_images(const Json& scan);

// Downloads the new records into a temporary "lumo-drive-..." folder, uploads it like a local
// folder and removes it on every way out; one merged summary. The downloads go as far as
// `limits` let them.
UploadSummary upload_drive_images(const Json& images, const std::string& folder_name,
                                  const UploadRunRequest& request,
                                  const DownloadLimits& limits = {});

// Downloads one record below dest_root with retries; the local path, or a Failure.
std::filesystem::path download_one_drive_file(const Json& image,
                                              const std::filesystem::path& dest_root,
                                              const UploadRunRequest& request);

}  // namespace lumora
