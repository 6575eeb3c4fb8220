#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/photo/image_files.h"
#include "core/startup/config.h"
#include "core/upload/summary.h"
#include "core/upload/upload_run.h"

namespace lumora {

// Uploads every image file under `folder` (subfolders included) to the validated event: the
// one run (run_upload) over its collected photos. Throws Failure before any upload when the
// event has no usable quality.
UploadSummary upload_folder(const std::filesystem::path& folder, const UploadRunRequest& request);

// Uploads the photos of a listing of the folder made before (the count before a confirmation),
// so that the folder is listed once and the run sends what was counted.
UploadSummary upload_listing(const ImageCollection& listing, const std::filesystem::path& folder,
                             const UploadRunRequest& request);

// Uploads exactly these photos of the folder, e.g. the failed ones of an earlier run.
UploadSummary upload_files(const std::vector<std::filesystem::path>& files,
                           const std::filesystem::path& folder, const UploadRunRequest& request);

// How many of the first photos the worker count looks at.
inline constexpr std::size_t WORKER_SAMPLE_SIZE = 40;

// The worker count from the configured one and the first photos' sizes (at most
// MAX_UPLOAD_WORKERS); a photo whose size cannot be read is left out of the sample.
int choose_workers(const std::vector<std::filesystem::path>& files, const Settings& settings);
// The path relative to the folder, with the platform's separator.
std::string relative_name(const std::filesystem::path& file, const std::filesystem::path& folder);

}  // namespace lumora
