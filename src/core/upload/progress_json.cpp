#include "core/upload/progress_json.h"

#include <optional>
#include <string>

#include "core/upload/progress_lines.h"

namespace lumora {
namespace {

const char* event_name(ProgressEvent event) {
    switch (event) {
        case ProgressEvent::Status:
            return "status";
        case ProgressEvent::NoImages:
            return "no_images";
        case ProgressEvent::CheckingUploaded:
            return "checking_uploaded";
        case ProgressEvent::SkippingUploaded:
            return "skipping_uploaded";
        case ProgressEvent::NothingNew:
            return "nothing_new";
        case ProgressEvent::NameCollision:
            return "name_collision";
        case ProgressEvent::ScalingBanner:
            return "scaling_banner";
        case ProgressEvent::Starting:
            return "starting";
        case ProgressEvent::WorkersCapped:
            return "workers_capped";
        case ProgressEvent::Scaling:
            return "scaling";
        case ProgressEvent::Scaled:
            return "scaled";
        case ProgressEvent::FileUploaded:
            return "file_uploaded";
        case ProgressEvent::FileFailed:
            return "file_failed";
        case ProgressEvent::ConnectionLost:
            return "connection_lost";
        case ProgressEvent::ConnectionBack:
            return "connection_back";
        case ProgressEvent::StoredAnswerLost:
            return "stored_answer_lost";
        case ProgressEvent::NameTaken:
            return "name_taken";
        case ProgressEvent::Renamed:
            return "renamed";
        case ProgressEvent::Notice:
            return "notice";
        case ProgressEvent::DriveNoImages:
            return "drive_no_images";
        case ProgressEvent::DriveNothingNew:
            return "drive_nothing_new";
        case ProgressEvent::DriveDownloading:
            return "drive_downloading";
        case ProgressEvent::FileDownloaded:
            return "file_downloaded";
        case ProgressEvent::DownloadFailed:
            return "download_failed";
        case ProgressEvent::DriveNoneDownloaded:
            return "drive_none_downloaded";
        case ProgressEvent::DriveDownloaded:
            return "drive_downloaded";
        case ProgressEvent::FolderUnreadable:
            return "folder_unreadable";
        case ProgressEvent::WatchStarted:
            return "watch_started";
        case ProgressEvent::RemovedBeforeSent:
            return "removed_before_sent";
        case ProgressEvent::ChangedAfterSent:
            return "changed_after_sent";
        case ProgressEvent::WatchedFolderGone:
            return "watched_folder_gone";
        case ProgressEvent::WatchedFolderBack:
            return "watched_folder_back";
        case ProgressEvent::CompressNoImages:
            return "compress_no_images";
        case ProgressEvent::CompressStarting:
            return "compress_starting";
        case ProgressEvent::CompressingFile:
            return "compressing_file";
        case ProgressEvent::FileCompressed:
            return "file_compressed";
        case ProgressEvent::CompressSkipped:
            return "compress_skipped";
        case ProgressEvent::LibraryWarnings:
            return "library_warnings";
    }
    return "unknown";
}

const char* phase_name(RunPhase phase) {
    switch (phase) {
        case RunPhase::Checking:
            return "checking";
        case RunPhase::Downloading:
            return "downloading";
        case RunPhase::Sending:
            return "sending";
        case RunPhase::Watching:
            return "watching";
        case RunPhase::Compressing:
            return "compressing";
        case RunPhase::Finished:
            return "finished";
    }
    return "unknown";
}

template <typename Value>
Json optional_value(const std::optional<Value>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace

Json progress_record_json(const ProgressRecord& record) {
    Json object = {
        {"type", "progress"},
        {"event", event_name(record.event)},
        {"phase", phase_name(record.phase)},
        {"done", record.counts.done},
        {"total", record.counts.total},
        {"uploaded", record.counts.uploaded},
        {"failed", record.counts.failed},
        {"skipped", record.counts.skipped},
        {"bytes_sent", record.bytes_sent},
        {"bytes_to_send", optional_value(record.bytes_to_send)},
        {"in_flight", record.in_flight},
        {"elapsed_seconds", record.elapsed_seconds},
        {"connection", record.connection == ConnectionState::Lost ? "lost" : "connected"},
        {"retry_in_seconds", optional_value(record.retry_in_seconds)},
        {"lost_for_seconds", optional_value(record.lost_for_seconds)},
        {"bytes_per_second", optional_value(record.rate.bytes_per_second)},
        {"photos_per_second", optional_value(record.rate.photos_per_second)},
        {"seconds_left", optional_value(record.rate.seconds_left)},
    };
    if (!record.file.empty()) object["file"] = record.file;
    if (!record.other_file.empty()) object["other_file"] = record.other_file;
    if (!record.waiting_for.empty()) object["waiting_for"] = record.waiting_for;
    if (record.event == ProgressEvent::FileFailed ||
        record.event == ProgressEvent::DownloadFailed ||
        record.event == ProgressEvent::ConnectionLost ||
        record.event == ProgressEvent::FolderUnreadable || record.event == ProgressEvent::Renamed ||
        record.event == ProgressEvent::Notice || record.event == ProgressEvent::CompressSkipped) {
        object["error"] = record.error;
    }
    if (std::optional<std::string> line = format_progress_line(record)) object["line"] = *line;
    return object;
}

Json summary_json(const UploadSummary& summary) {
    Json failures = Json::array();
    for (const UploadFailure& failure : summary.failures) {
        failures.push_back({{"filename", failure.filename}, {"error", failure.error}});
    }
    Json unreadable = Json::array();
    for (const UploadFailure& folder : summary.unreadable_folders) {
        unreadable.push_back({{"folder", folder.filename}, {"error", folder.error}});
    }
    return {{"type", "summary"},
            {"event_name", summary.event_name},
            {"photographer_name", summary.photographer_name},
            {"folder", summary.folder},
            {"total_files", summary.total_files},
            {"uploaded", summary.uploaded},
            {"failed", summary.failed},
            {"skipped", summary.skipped},
            {"elapsed_seconds", summary.elapsed_seconds},
            {"failures", failures},
            {"unreadable_folders", unreadable},
            {"name_taken", summary.name_taken},
            {"held_times", summary.held_times},
            {"held_seconds", summary.held_seconds},
            {"cancelled", summary.cancelled},
            {"watched", summary.watched}};
}

}  // namespace lumora
