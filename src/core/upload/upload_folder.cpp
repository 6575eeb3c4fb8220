#include "core/upload/upload_folder.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/common/errors.h"
#include "core/common/path_text.h"
#include "core/net/service.h"
#include "core/photo/image_files.h"

namespace lumora {

namespace {

constexpr double BYTES_PER_MIB = 1048576.0;

RunFiles run_files(const std::vector<std::filesystem::path>& files,
                   const std::filesystem::path& folder) {
    std::size_t text = 0;
    for (const std::filesystem::path& file : files) text += file.native().size();
    RunFiles listed;
    listed.reserve(files.size(), text);
    for (const std::filesystem::path& file : files)
        listed.push_back(file, relative_name(file, folder));
    return listed;
}

std::vector<UploadFailure> unreadable_failures(const std::vector<UnreadableFolder>& folders,
                                               const std::filesystem::path& folder) {
    // A folder that could not be read is a failure of the run's report, named like a file.
    std::vector<UploadFailure> unreadable;
    for (const UnreadableFolder& closed : folders) {
        unreadable.push_back(
            {relative_name(closed.folder, folder), unreadable_folder_line(closed, folder)});
    }
    return unreadable;
}

}  // namespace

int choose_workers(const std::vector<std::filesystem::path>& files, const Settings& settings) {
    // A setting of 0 or less becomes 1; clamping before the cast keeps a huge value from
    // overflowing int.
    const int configured =
        static_cast<int>(std::clamp<long long>(settings.upload_workers, 1, MAX_UPLOAD_WORKERS));
    if (files.empty()) return configured;

    // A photo that cannot be measured (removed since it was listed) fails alone when it is read;
    // it has no say in the run's worker count.
    const std::size_t sample = std::min(WORKER_SAMPLE_SIZE, files.size());
    double total_bytes = 0;
    std::size_t measured = 0;
    for (std::size_t i = 0; i < sample; ++i) {
        std::error_code error;
        const auto size = std::filesystem::file_size(files[i], error);
        if (error) continue;
        total_bytes += static_cast<double>(size);
        ++measured;
    }
    if (measured == 0) return configured;
    // Only measured photos count: 10 MiB, 14 MiB and one unreadable give 24 / 2 = 12, so at most 2
    // workers; a configured 1 stays 1.
    const double average_mib = total_bytes / static_cast<double>(measured) / BYTES_PER_MIB;
    if (average_mib >= 12) return std::min(configured, 2);
    if (average_mib >= 6) return std::min(configured, 3);
    return configured;
}

std::string relative_name(const std::filesystem::path& file, const std::filesystem::path& folder) {
    std::filesystem::path relative = file.lexically_relative(folder);
    // Compares path text only, without the disk: /a/c/x.jpg against /a/b gives ../c/x.jpg, so a
    // file outside the folder is shown as x.jpg.
    if (relative.empty() || *relative.begin() == "..") relative = file.filename();
    return path_shown(relative.make_preferred());
}

UploadSummary upload_folder(const std::filesystem::path& folder, const UploadRunRequest& request) {
    // Without a usable photo quality nothing is listed or requested.
    request.assignment.required_quality();
    // Listed straight into the run's store: no path object per photo at any time.
    RunFiles files;
    std::vector<UnreadableFolder> closed;
    walk_images(
        folder,
        [&](const std::filesystem::path& file) {
            files.push_back(file, relative_name(file, folder));
        },
        [&](UnreadableFolder unreadable) { closed.push_back(std::move(unreadable)); });
    return run_upload(std::move(files), path_shown(folder), request,
                      unreadable_failures(closed, folder));
}

UploadSummary upload_listing(const ImageCollection& listing, const std::filesystem::path& folder,
                             const UploadRunRequest& request) {
    return run_upload(run_files(listing.files, folder), path_shown(folder), request,
                      unreadable_failures(listing.unreadable_folders, folder));
}

UploadSummary upload_files(const std::vector<std::filesystem::path>& files,
                           const std::filesystem::path& folder, const UploadRunRequest& request) {
    return run_upload(run_files(files, folder), path_shown(folder), request);
}

}  // namespace lumora
