#include "core/upload/progress_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/common/ascii_case.h"
#include "core/upload/rate_text.h"

namespace lumora {
namespace {

constexpr double BYTES_PER_MB = 1048576.0;

std::string megabytes(long long bytes, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(bytes) / BYTES_PER_MB);
    return text;
}

std::string quality_label(const SizeLimit* quality) {
    return quality != nullptr ? quality->label : "unknown";
}

// A photo's size where it is above the limit: one decimal, or two where one would read as the
// limit itself ("2.01 MB → 2 MB", never "2.0 MB → 2 MB").
std::string size_over_limit(const ProgressRecord& record) {
    const std::string shown = megabytes(record.size_before, 1);
    if (record.quality == nullptr || record.quality->bytes == 0) return shown;
    const double tenths = std::round(static_cast<double>(record.size_before) / BYTES_PER_MB * 10);
    const double limit_tenths = static_cast<double>(record.quality->bytes) / BYTES_PER_MB * 10;
    return tenths <= limit_tenths ? megabytes(record.size_before, 2) : shown;
}

std::string number(long long value) {
    return std::to_string(value);
}

std::string position(const RunCounts& counts) {
    return "[" + number(counts.done) + "/" + number(counts.total) + "] ";
}

std::string tally(const RunCounts& counts) {
    return " (" + number(counts.uploaded) + " uploaded, " + number(counts.failed) + " failed, " +
           number(counts.skipped) + " skipped)";
}

// "about 40 s left", "about 2 min left", "about 1 h 05 min left": a rough figure reads calmer
// than a ticking one.
std::string time_left_text(double seconds) {
    const auto whole = static_cast<long long>(std::ceil(std::max(0.0, seconds)));
    char text[64];
    if (whole < 60) {
        std::snprintf(text, sizeof text, "about %lld s left", whole);
    } else if (whole < 3600) {
        std::snprintf(text, sizeof text, "about %lld min left", (whole + 30) / 60);
    } else {
        const long long minutes = (whole + 30) / 60;
        std::snprintf(text, sizeof text, "about %lld h %02lld min left", minutes / 60,
                      minutes % 60);
    }
    return text;
}

// "0:17", "12:05", "1:02:09".
std::string clock_text(double seconds) {
    const auto whole = static_cast<long long>(std::max(0.0, seconds));
    char text[64];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

std::string connection_text(const ProgressRecord& record) {
    std::string text = "Connection lost";
    if (record.lost_for_seconds) text += " " + clock_text(*record.lost_for_seconds);
    if (record.retry_in_seconds) {
        const auto seconds =
            static_cast<long long>(std::ceil(std::max(0.0, *record.retry_in_seconds)));
        text += " — retrying in " + number(seconds) + " s";
    }
    return text;
}

// "10 s", "3 min", "2 h": how long ago, in the largest whole unit.
std::string ago_text(double seconds) {
    const auto whole = static_cast<long long>(std::max(0.0, seconds));
    if (whole >= 3600) return number(whole / 3600) + " h";
    if (whole >= 60) return number(whole / 60) + " min";
    return number(whole) + " s";
}

// "Watching — 112 uploaded, 0 failed, last 10 s ago"; "last …" once a photo has arrived.
std::string watching_line(const ProgressRecord& record) {
    std::string line = "Watching — " + number(record.counts.uploaded) + " uploaded, " +
                       number(record.counts.failed) + " failed";
    if (record.last_upload_seconds_ago) {
        line += ", last " + ago_text(*record.last_upload_seconds_ago) + " ago";
    }
    if (!record.waiting_for.empty()) {
        line += " · waiting for " + record.waiting_for + " to be complete";
    }
    // The wait goes first, as on a run's line.
    if (record.connection == ConnectionState::Lost) line = connection_text(record) + " · " + line;
    return line;
}

// "Compressing — 12 / 40 photos", then " · 2 skipped" once a photo has failed.
std::string compressing_line(const ProgressRecord& record) {
    const RunCounts& counts = record.counts;
    std::string line =
        "Compressing — " + number(counts.done) + " / " + number(counts.total) + " photos";
    if (counts.failed > 0) line += " · " + number(counts.failed) + " skipped";
    return line;
}

}  // namespace

std::string scaling_banner(const SizeLimit& quality, long long count) {
    if (quality.bytes == 0) {
        return "Uploading " + number(count) + " photo(s) at original size (no scaling)…";
    }
    return "Scaling down the Images to " + std::string(quality.label) +
           " as per the Event configuration (" + number(count) + " photo(s))…";
}

std::optional<std::string> format_progress_line(const ProgressRecord& record) {
    const RunCounts& counts = record.counts;
    switch (record.event) {
        case ProgressEvent::Status:
            return std::nullopt;
        case ProgressEvent::NoImages:
            return "No image files found in the selected folder.";
        case ProgressEvent::CheckingUploaded:
            return "Checking already-uploaded photos (skip duplicates on retry)...";
        case ProgressEvent::SkippingUploaded:
            return "Skipping " + number(counts.skipped) + " already-uploaded file(s); " +
                   number(record.pending) + " remaining.";
        case ProgressEvent::NothingNew:
            return "Nothing new to upload — all selected files were already uploaded.";
        case ProgressEvent::NameCollision:
            return "Same file name twice: " + record.other_file + " is sent, " + record.file +
                   " is not (the event keeps one photo per name).";
        case ProgressEvent::ScalingBanner:
            return scaling_banner(*record.quality, record.pending);
        case ProgressEvent::Starting:
            return "Found " + number(counts.total) + " image(s). Uploading " +
                   number(record.pending) + " with " + number(record.workers) +
                   " parallel worker(s)...";
        case ProgressEvent::WorkersCapped:
            return "UPLOAD_WORKERS is " + number(record.configured_workers) + "; using " +
                   number(record.workers) + " parallel workers, the most this tool runs at once.";
        case ProgressEvent::Scaling:
            return "Scaling " + record.file + " (" + size_over_limit(record) + " MB → " +
                   quality_label(record.quality) + ")…";
        case ProgressEvent::Scaled:
            return "Scaled " + record.file + ": " + megabytes(record.size_before, 2) + " MB → " +
                   megabytes(record.size_after, 2) + " MB";
        case ProgressEvent::FileUploaded:
            return position(counts) + "OK — " + record.file + tally(counts);
        case ProgressEvent::FileFailed:
            return position(counts) + "FAIL — " + record.file + ": " + record.error + tally(counts);
        case ProgressEvent::ConnectionLost:
            return "Connection lost — " + record.error +
                   ". Waiting for the service; the upload carries on when it answers.";
        case ProgressEvent::ConnectionBack:
            return "Connection back — carrying on with the upload.";
        case ProgressEvent::StoredAnswerLost:
            return record.file + " was stored; its answer was lost, so it is not sent again.";
        case ProgressEvent::NameTaken:
            return "Different photo, same name: the event already holds another photo named " +
                   record.file + "; this one is not sent.";
        case ProgressEvent::Renamed:
            return record.file + " goes as " + record.other_file + ": " + record.error;
        case ProgressEvent::DriveNoImages:
            return "No image files found in that Google Drive folder.";
        case ProgressEvent::DriveNothingNew:
            return "Nothing new to import — all selected Drive files were already uploaded.";
        case ProgressEvent::DriveDownloading:
            return "Downloading " + number(record.pending) + " Google Drive photo(s) to this PC (" +
                   number(record.workers) + " at a time), then uploading like a local folder…";
        case ProgressEvent::FileDownloaded:
            return position(record.downloads) + "Downloaded " + record.file;
        case ProgressEvent::DownloadFailed:
            return position(record.downloads) + "FAIL download — " + record.file + ": " +
                   record.error;
        case ProgressEvent::DriveNoneDownloaded:
            return "No photos were downloaded from Google Drive.";
        case ProgressEvent::DriveDownloaded:
            return "Download complete (" + number(record.pending) +
                   " file(s) on this PC); each is uploaded as soon as it lands…";
        case ProgressEvent::FolderUnreadable:
        case ProgressEvent::Notice:
            return record.error;
        case ProgressEvent::WatchStarted:
            return "Watching " + record.watched_folder +
                   " for new photos; each is uploaded once it is completely written.";
        case ProgressEvent::RemovedBeforeSent:
            return record.file + " was removed before it was sent.";
        case ProgressEvent::ChangedAfterSent:
            return record.file +
                   " changed after it was sent; once it is still, it is checked against the "
                   "event's copy.";
        case ProgressEvent::WatchedFolderGone:
            return "The watched folder is gone; waiting for it to return.";
        case ProgressEvent::WatchedFolderBack:
            return "The watched folder is back; watching it again.";
        case ProgressEvent::CompressNoImages:
            return "No image files found in the selected source folder.";
        case ProgressEvent::CompressStarting:
            return "Compressing " + number(counts.total) + " image(s) to " +
                   ascii_upper(record.size_key) + "…";
        case ProgressEvent::CompressingFile: {
            // The photo taken up is the one after those done.
            RunCounts taken = counts;
            ++taken.done;
            return position(taken) + record.file;
        }
        case ProgressEvent::FileCompressed:
            return std::nullopt;
        case ProgressEvent::CompressSkipped:
            return "Skipped " + record.file + ": " + record.error;
        case ProgressEvent::LibraryWarnings:
            return std::nullopt;
    }
    return std::nullopt;
}

bool is_run_log_only(const ProgressRecord& record) {
    return record.event == ProgressEvent::LibraryWarnings;
}

std::optional<std::string> format_run_log_line(const ProgressRecord& record) {
    if (record.event != ProgressEvent::LibraryWarnings) return format_progress_line(record);
    return record.file + ": the image library warned " + number(record.warnings) +
           " time(s) while reading it: " + record.error;
}

std::string format_status_line(const ProgressRecord& record) {
    const RunCounts& counts = record.counts;
    const std::string photos = number(counts.done) + " / " + number(counts.total) + " photos";
    if (record.paused) return "Paused — " + photos + " · Resume to carry on";
    if (record.retrying) {
        const RetryWait& wait = *record.retrying;
        const auto seconds = static_cast<long long>(std::ceil(std::max(0.0, wait.seconds)));
        return "Retrying " + wait.file + " — attempt " + number(wait.attempt) + " of " +
               number(wait.attempts) + " in " + number(seconds) + " s · " + photos;
    }
    if (record.phase == RunPhase::Watching) return watching_line(record);
    if (record.phase == RunPhase::Compressing) return compressing_line(record);
    std::string line = photos;
    if (record.awaiting_answer) {
        const auto seconds = static_cast<long long>(std::floor(record.awaiting_answer->seconds));
        line += " · waiting for the service's answer for " + record.awaiting_answer->file + " — " +
                number(seconds) + " s";
    }
    const RunCounts& downloads = record.downloads;
    if (record.phase == RunPhase::Downloading) {
        line = number(downloads.done) + " / " + number(downloads.total) + " photos downloaded";
    } else {
        // Downloads that overlap the uploads show beside them until the last has come.
        if (downloads.total > 0 && downloads.done < downloads.total) {
            line +=
                " · " + number(downloads.done) + " / " + number(downloads.total) + " downloaded";
        }
        line += " · " + megabytes(record.bytes_sent, 1) + " MB sent";
        const RateEstimate& rate = record.rate;
        // While the service is away the rate from before says nothing.
        const bool held = record.connection == ConnectionState::Lost;
        if (rate.bytes_per_second && !held) {
            line += " · " + rate_text(*rate.bytes_per_second);
        }
        if (rate.seconds_left && *rate.seconds_left > 0 && counts.done < counts.total && !held) {
            line += " · " + time_left_text(*rate.seconds_left);
        }
        if (record.speed_cap_bytes_per_second > 0) {
            line += " · capped at " + speed_limit_text(record.speed_cap_bytes_per_second);
        }
    }
    // The wait goes first, so a narrow status line never cuts it off.
    if (record.connection == ConnectionState::Lost) line = connection_text(record) + " · " + line;
    return line;
}

bool shows_status_line(const ProgressRecord& record) {
    return record.phase == RunPhase::Sending || record.phase == RunPhase::Downloading ||
           record.phase == RunPhase::Watching || record.phase == RunPhase::Compressing ||
           record.connection == ConnectionState::Lost || record.paused ||
           record.retrying.has_value();
}

ProgressSink progress_lines_to(ProgressFn on_line) {
    return [on_line = std::move(on_line)](const ProgressRecord& record) {
        if (!on_line) return;
        if (std::optional<std::string> line = format_progress_line(record)) on_line(*line);
    };
}

}  // namespace lumora
