#include "core/upload/upload_folder.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/common/errors.h"
#include "core/net/service.h"
#include "core/photo/image_files.h"
#include "core/common/task_pool.h"
#include "core/upload/upload_file.h"

namespace lumora {

namespace {

constexpr std::size_t WORKER_SAMPLE_SIZE = 40;
constexpr double BYTES_PER_MIB = 1048576.0;

// What a file task hands back to the run.
struct FileTaskResult {
    std::string name;
    bool ok = false;
    std::string error;
};

// A text member of the validation result; "" when absent, null or empty.
std::string validation_text(const Json& validation, const char* member) {
    if (!validation.is_object() || !validation.contains(member)) return "";
    const Json& value = validation[member];
    if (value.is_null()) return "";
    return json_to_text(value);
}

std::set<std::string> validation_uploaded_names(const Json& validation) {
    if (!validation.is_object() || !validation.contains("uploaded_filenames")) return {};
    const Json& list = validation["uploaded_filenames"];
    if (!list.is_array()) return {};
    return json_names(list);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int choose_workers(const std::vector<std::filesystem::path>& files, const Settings& settings) {
    const long long configured_setting = std::max<long long>(1, settings.upload_workers);
    const int configured = static_cast<int>(std::min<long long>(configured_setting, 1 << 16));
    if (files.empty()) return configured;

    const std::size_t sample = std::min(WORKER_SAMPLE_SIZE, files.size());
    double total_bytes = 0;
    for (std::size_t i = 0; i < sample; ++i) {
        std::error_code error;
        const auto size = std::filesystem::file_size(files[i], error);
        if (error) throw Failure(error.message() + ": " + files[i].string());
        total_bytes += static_cast<double>(size);
    }
    const double average_mib = total_bytes / static_cast<double>(sample) / BYTES_PER_MIB;
    if (average_mib >= 12) return std::min(configured, 2);
    if (average_mib >= 6) return std::min(configured, 3);
    return configured;
}

std::string scaling_banner(const std::string& photo_quality, long long count) {
    if (photo_quality == "original") {
        return "Uploading " + std::to_string(count) + " photo(s) at original size (no scaling)…";
    }
    return "Scaling down the Images to " + photo_quality_label(photo_quality) +
           " as per the Event configuration (" + std::to_string(count) + " photo(s))…";
}

std::string relative_name(const std::filesystem::path& file, const std::filesystem::path& folder) {
    std::filesystem::path relative = file.lexically_relative(folder);
    if (relative.empty() || *relative.begin() == "..") relative = file.filename();
    return relative.make_preferred().string();
}

UploadSummary upload_folder(const std::filesystem::path& folder, const UploadRunRequest& request) {
    const auto start = std::chrono::steady_clock::now();
    const auto report = [&request](const std::string& line) {
        if (request.on_progress) request.on_progress(line);
    };
    const auto cancelled = [&request] { return request.cancel_check && request.cancel_check(); };

    const std::string photo_quality = required_photo_quality(request.validation);
    const ImageCollection collected = collect_images(folder);
    const std::vector<std::filesystem::path>& files = collected.files;
    const long long total = static_cast<long long>(files.size());

    UploadSummary summary{validation_text(request.validation, "event_name"),
                          validation_text(request.validation, "photographer_name"),
                          folder.string(),
                          total,
                          0,
                          0,
                          0,
                          0.0,
                          {},
                          false};

    // A folder that could not be read is a failure of the run's report, named like a file.
    for (const UnreadableFolder& unreadable : collected.unreadable_folders) {
        const std::string line = unreadable_folder_line(unreadable, folder);
        report(line);
        ++summary.failed;
        summary.failures.push_back(UploadFailure{relative_name(unreadable.folder, folder), line});
    }

    if (total == 0) {
        report("No image files found in the selected folder.");
        summary.elapsed_seconds = seconds_since(start);
        return summary;
    }

    report("Checking already-uploaded photos (skip duplicates on retry)...");
    std::set<std::string> already =
        fetch_uploaded_filenames(request.settings, request.event_code, request.email);
    already.merge(validation_uploaded_names(request.validation));

    // Names on the service are base names, compared exactly (case-sensitive).
    std::vector<std::filesystem::path> pending;
    long long skipped = 0;
    for (const std::filesystem::path& file : files) {
        if (already.count(file.filename().string()) != 0) {
            ++skipped;
        } else {
            pending.push_back(file);
        }
    }
    summary.skipped = skipped;
    const long long remaining = static_cast<long long>(pending.size());
    if (skipped != 0) {
        report("Skipping " + std::to_string(skipped) + " already-uploaded file(s); " +
               std::to_string(remaining) + " remaining.");
    }
    if (pending.empty()) {
        report("Nothing new to upload — all selected files were already uploaded.");
        summary.elapsed_seconds = seconds_since(start);
        return summary;
    }

    const int workers = choose_workers(pending, request.settings);
    report(scaling_banner(photo_quality, remaining));
    report("Found " + std::to_string(total) + " image(s). Uploading " + std::to_string(remaining) +
           " with " + std::to_string(workers) + " parallel worker(s)...");

    long long completed = skipped;
    long long uploaded = 0;
    long long failed = 0;

    const UploadContext context{request.event_code,
                                request.email,
                                photo_quality,
                                request.on_progress,
                                request.settings,
                                request.sleep ? request.sleep : SleepFn(real_sleep),
                                request.timeout_override_seconds};
    {
        TaskPool<FileTaskResult> pool(workers);
        for (const std::filesystem::path& file : pending) {
            pool.submit([&context, &cancelled, file, name = relative_name(file, folder)] {
                if (cancelled()) return FileTaskResult{name, false, "Cancelled"};
                try {
                    upload_one_file(file, context);
                    return FileTaskResult{name, true, ""};
                } catch (const std::exception& failure) {
                    return FileTaskResult{name, false, failure.what()};
                } catch (...) {
                    return FileTaskResult{name, false, ""};
                }
            });
        }

        while (std::optional<FileTaskResult> result = pool.next_finished()) {
            if (cancelled()) {
                // Running uploads go on to their end; neither they nor this one are counted.
                summary.cancelled = true;
                pool.cancel_pending();
                break;
            }
            ++completed;
            if (result->ok) {
                ++uploaded;
            } else {
                ++failed;
                summary.failures.push_back(
                    UploadFailure{result->name, result->error.empty() ? "Failed" : result->error});
            }
            const std::string position =
                "[" + std::to_string(completed) + "/" + std::to_string(total) + "] ";
            const std::string counts = " (" + std::to_string(uploaded) + " uploaded, " +
                                       std::to_string(failed) + " failed, " +
                                       std::to_string(skipped) + " skipped)";
            if (result->ok) {
                report(position + "OK — " + result->name + counts);
            } else {
                report(position + "FAIL — " + result->name + ": " + result->error + counts);
            }
        }
        pool.close();  // waits for the uploads that have started
    }

    summary.uploaded = uploaded;
    summary.failed += failed;
    summary.elapsed_seconds = seconds_since(start);
    return summary;
}

}  // namespace lumora
