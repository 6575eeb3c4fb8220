#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/common/json.h"
#include "core/startup/config.h"
#include "core/upload/summary.h"
#include "core/upload/upload_folder.h"

namespace lumora {

// POST drive/scan (240 s, never retried); the answer object, or a Failure.
Json scan_drive_folder(const Settings& settings, std::string_view event_code, std::string_view email,
                       std::string_view folder_url);

// Downloads the new records into a temporary "lumo-drive-..." folder, uploads it like a local
// folder and removes it on every way out; one merged summary.
UploadSummary upload_drive_images(const Json& images, const std::string& folder_name,
                                  const UploadRunRequest& request);

// Downloads one record below dest_root with retries; the local path, or a Failure.
std::filesystem::path _download_one_drive_file(const Json& image, const std::filesystem::path& dest_root,
                                               const UploadRunRequest& request);

}  // namespace lumora
