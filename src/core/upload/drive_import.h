#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.h"
#include "core/net/http.h"
#include "core/startup/config.h"
#include "core/upload/drive_download_limits.h"
#include "core/upload/drive_record.h"
#include "core/upload/summary.h"
#include "core/upload/upload_folder.h"

namespace lumora {

inline constexpr const char* DRIVE_SCAN_MISSING_MESSAGE =
    "This Lumora server does not support Google Drive import yet. The live API still needs the "
    "Drive update (scan endpoint is missing).";

// A Drive scan's answer, read once where it comes in.
struct DriveScan {
    std::string folder_name;            // as text; empty when absent
    std::string service_account_email;  // as text; empty when absent
    std::vector<DriveRecord> images;    // in the answer's order; each may be refused alone
};

// POST drive/scan (240 s, never retried); the answer read as read_drive_scan does, or a Failure.
// Stops with Cancelled once `cancel` answers true.
DriveScan scan_drive_folder(const Settings& settings, std::string_view event_code,
                            std::string_view email, std::string_view folder_url,
                            const CancelFn& cancel = {});

// The scan answer read (read_drive_scan); a Failure for an error answer or a body that is not
// JSON.
DriveScan drive_scan_result(const HttpResponse& answer);
// Refuses, with a clear message, an answer that is not an object, whose `images` is present but
// not a list, or whose `folder_name` or `service_account_email` is a list or an object. Odd image
// records do not refuse the scan: each fails alone (DriveRecord::refused).
DriveScan read_drive_scan(const Json& answer);

// What a completed scan tells the user: "Scanned Google Drive folder \"{folder_name}\": {count}
// image(s) including subfolders.{suffix}" (or "...: no image files found.{suffix}").
std::string drive_scan_message(const DriveScan& scan);

// Downloads the new records into a temporary "lumo-drive-..." folder, uploads it like a local
// folder and removes it on every way out; one merged summary. The downloads go as far as
// `limits` let them.
UploadSummary upload_drive_images(const std::vector<DriveRecord>& records,
                                  const std::string& folder_name, const UploadRunRequest& request,
                                  const DownloadLimits& limits = {});

// Downloads one record below dest_root with retries; the local path, or a Failure.
std::filesystem::path download_one_drive_file(const DriveRecord& record,
                                              const std::filesystem::path& dest_root,
                                              const UploadRunRequest& request);

}  // namespace lumora
