#pragma once

// What happened during a run, one type per event with only its own fields. The run's figures
// (counts, bytes, the wait) travel beside the event in a ProgressRecord (run_progress.h).
// Every event has a `name` (its "event" in lumora-upload's JSON) and its own way to its log line
// in format_progress_line (core/upload/progress_lines.h), which says outright when it makes
// none; both are chosen by std::visit, so an event added without either does not compile.

#include <string>
#include <string_view>
#include <variant>

#include "core/common/size_limits.h"

namespace lumora::progress {

// Figures changed (bytes, files in flight, the wait); no log line.
struct Status {
    static constexpr std::string_view name = "status";
};

// The folder holds no photo.
struct NoImages {
    static constexpr std::string_view name = "no_images";
};

// Asking the service which names it has.
struct CheckingUploaded {
    static constexpr std::string_view name = "checking_uploaded";
};

// The figures' skipped count of photos are there already; `pending` remain.
struct SkippingUploaded {
    static constexpr std::string_view name = "skipping_uploaded";
    long long pending = 0;
};

// Everything is there already.
struct NothingNew {
    static constexpr std::string_view name = "nothing_new";
};

// `file` shares its base name with `other_file`, which is sent instead.
struct NameCollision {
    static constexpr std::string_view name = "name_collision";
    std::string file;
    std::string other_file;
};

// The event's photo quality, before `pending` photos go.
struct ScalingBanner {
    static constexpr std::string_view name = "scaling_banner";
    SizeLimit quality{};
    long long pending = 0;
};

// The figures' total photos, `pending` of them to send with `workers` connections.
struct Starting {
    static constexpr std::string_view name = "starting";
    long long pending = 0;
    int workers = 0;
};

// The configured worker count was lowered to `workers`.
struct WorkersCapped {
    static constexpr std::string_view name = "workers_capped";
    long long configured_workers = 0;
    int workers = 0;
};

// `file` (base name) is `size_before` bytes, above the event's limit `quality` (an entry of
// SIZE_LIMITS, or null when unknown).
struct Scaling {
    static constexpr std::string_view name = "scaling";
    std::string file;
    long long size_before = 0;
    const SizeLimit* quality = nullptr;
};

// `file` (base name) went from `size_before` to `size_after` bytes.
struct Scaled {
    static constexpr std::string_view name = "scaled";
    std::string file;
    long long size_before = 0;
    long long size_after = 0;
};

// `file` was stored; the figures' counts are after it.
struct FileUploaded {
    static constexpr std::string_view name = "file_uploaded";
    std::string file;
};

// `file` failed with `error`; the figures' counts are after it.
struct FileFailed {
    static constexpr std::string_view name = "file_failed";
    std::string file;
    std::string error;
};

// The service cannot be reached (`error` says why); the run holds.
struct ConnectionLost {
    static constexpr std::string_view name = "connection_lost";
    std::string error;
};

// The service answers again; the run carries on.
struct ConnectionBack {
    static constexpr std::string_view name = "connection_back";
};

// `file`'s answer was lost, but the service lists it: not sent again.
struct StoredAnswerLost {
    static constexpr std::string_view name = "stored_answer_lost";
    std::string file;
};

// `file` is not the photo the service holds under its name; `other_file` is the new name it
// could go under.
struct NameTaken {
    static constexpr std::string_view name = "name_taken";
    std::string file;
    std::string other_file;
};

// `file` goes as `other_file`; `error` says why.
struct Renamed {
    static constexpr std::string_view name = "renamed";
    std::string file;
    std::string other_file;
    std::string error;
};

// A note for the log: `line` is the whole line.
struct Notice {
    static constexpr std::string_view name = "notice";
    std::string line;
};

// The Drive import's own stages.
struct DriveNoImages {
    static constexpr std::string_view name = "drive_no_images";
};

struct DriveNothingNew {
    static constexpr std::string_view name = "drive_nothing_new";
};

// `photos` photos come down, `workers` at a time.
struct DriveDownloading {
    static constexpr std::string_view name = "drive_downloading";
    long long photos = 0;
    int workers = 0;
};

// `file` came down; the figures' downloads count it.
struct FileDownloaded {
    static constexpr std::string_view name = "file_downloaded";
    std::string file;
};

// `file` could not be downloaded (`error`); the figures' downloads count it.
struct DownloadFailed {
    static constexpr std::string_view name = "download_failed";
    std::string file;
    std::string error;
};

// No photo came down.
struct DriveNoneDownloaded {
    static constexpr std::string_view name = "drive_none_downloaded";
};

// Every download has ended; `photos` photos came down.
struct DriveDownloaded {
    static constexpr std::string_view name = "drive_downloaded";
    long long photos = 0;
};

// The folder `file` (relative) of the tree could not be read: `line` is the whole line.
struct FolderUnreadable {
    static constexpr std::string_view name = "folder_unreadable";
    std::string file;
    std::string line;
};

// A watched folder: `folder` is watched for new photos from now on.
struct WatchStarted {
    static constexpr std::string_view name = "watch_started";
    std::string folder;
};

// `file` settled, then went away before its batch sent it.
struct RemovedBeforeSent {
    static constexpr std::string_view name = "removed_before_sent";
    std::string file;
};

// `file` changed after it was sent; it goes to a batch again once settled.
struct ChangedAfterSent {
    static constexpr std::string_view name = "changed_after_sent";
    std::string file;
};

// The watched folder is not there; the watch waits for it.
struct WatchedFolderGone {
    static constexpr std::string_view name = "watched_folder_gone";
};

// The watched folder is there again.
struct WatchedFolderBack {
    static constexpr std::string_view name = "watched_folder_back";
};

// A compression run; its counts: done (compressed or failed) of total, failed.
// The source folder holds no photo.
struct CompressNoImages {
    static constexpr std::string_view name = "compress_no_images";
};

// The figures' total photos go to `size_key` (the compression size key as given).
struct CompressStarting {
    static constexpr std::string_view name = "compress_starting";
    std::string size_key;
};

// `file` (the path under the source folder) is taken up; the counts are before it.
struct CompressingFile {
    static constexpr std::string_view name = "compressing_file";
    std::string file;
};

// `file` went from `size_before` to `size_after` bytes; the counts are after it. No log line:
// its CompressingFile line stands for it.
struct FileCompressed {
    static constexpr std::string_view name = "file_compressed";
    std::string file;
    long long size_before = 0;
    long long size_after = 0;
};

// `file` failed with `error` and has no output; the counts are after it.
struct CompressSkipped {
    static constexpr std::string_view name = "compress_skipped";
    std::string file;
    std::string error;
};

// The image library warned `warnings` times while it read `file` (base name); `first_warnings`
// holds the first different ones. A line of the run's log file alone, never shown
// (format_run_log_line).
struct LibraryWarnings {
    static constexpr std::string_view name = "library_warnings";
    std::string file;
    long long warnings = 0;
    std::string first_warnings;
};

}  // namespace lumora::progress

namespace lumora {

using ProgressEvent =
    std::variant<progress::Status, progress::NoImages, progress::CheckingUploaded,
                 progress::SkippingUploaded, progress::NothingNew, progress::NameCollision,
                 progress::ScalingBanner, progress::Starting, progress::WorkersCapped,
                 progress::Scaling, progress::Scaled, progress::FileUploaded, progress::FileFailed,
                 progress::ConnectionLost, progress::ConnectionBack, progress::StoredAnswerLost,
                 progress::NameTaken, progress::Renamed, progress::Notice, progress::DriveNoImages,
                 progress::DriveNothingNew, progress::DriveDownloading, progress::FileDownloaded,
                 progress::DownloadFailed, progress::DriveNoneDownloaded, progress::DriveDownloaded,
                 progress::FolderUnreadable, progress::WatchStarted, progress::RemovedBeforeSent,
                 progress::ChangedAfterSent, progress::WatchedFolderGone,
                 progress::WatchedFolderBack, progress::CompressNoImages,
                 progress::CompressStarting, progress::CompressingFile, progress::FileCompressed,
                 progress::CompressSkipped, progress::LibraryWarnings>;

// The event's name, as lumora-upload's JSON spells it ("file_uploaded").
inline std::string_view event_name(const ProgressEvent& event) {
    return std::visit([](const auto& happened) { return happened.name; }, event);
}

// Whether the event is of this type.
template <typename Event>
bool is_event(const ProgressEvent& event) {
    return std::holds_alternative<Event>(event);
}

}  // namespace lumora
