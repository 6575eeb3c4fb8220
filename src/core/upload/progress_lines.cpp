/*
 * Turns progress records and run figures into the text a person reads. A record goes through
 * format_progress_line, which picks one wording by the event's type; progress_lines_to wraps that
 * for a line callback, and format_run_log_line adds the one event kept for the log file. The
 * steady status line takes a separate path: format_status_line builds it from figures alone, with
 * the paused and retrying states ahead of the phase. The formatters keep nothing between calls.
 * Waits still ahead are rounded up to whole seconds, times already passed are rounded down.
 */
#include "core/upload/progress_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/common/ascii_case.h"
#include "core/upload/rate_text.h"

namespace lumora {
namespace {

// 1024 × 1024 bytes, the same megabyte that rate_text uses, so sizes and speeds on one line agree.
constexpr double BYTES_PER_MB = 1048576.0;

// The lambdas given, as one overload set for std::visit.
template <typename... Ways>
struct Overloaded : Ways... {
    using Ways::operator()...;
};
// Lets Overloaded{...} work out its base types from the lambdas it is given.
template <typename... Ways>
Overloaded(Ways...) -> Overloaded<Ways...>;

// Gives the bare number without a unit, since some callers put " MB" after it and others " MB
// sent". 2,097,152 bytes with one decimal give "2.0".
std::string megabytes(long long bytes, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(bytes) / BYTES_PER_MB);
    return text;
}

// An event may come without a limit, so a null pointer has to be handled before the label is read.
std::string quality_label(const SizeLimit* quality) {
    return quality != nullptr ? quality->label : "unknown";
}

// A photo's size where it is above the limit: one decimal, or two where one would read as the
// limit itself ("2.01 MB → 2 MB", never "2.0 MB → 2 MB").
std::string size_over_limit(const progress::Scaling& scaling) {
    // Without a limit, or with one of 0 bytes (original size), there is nothing the figure could
    // be mistaken for, so one decimal is enough.
    const std::string shown = megabytes(scaling.size_before, 1);
    if (scaling.quality == nullptr || scaling.quality->bytes == 0) return shown;
    // Compares in tenths of a megabyte, as one decimal would show it. With a limit of 2 MB (20
    // tenths), 2,107,638 bytes are 20.1 tenths and round to 20, which is not above the limit, so
    // two decimals give "2.01". A photo of 2.3 MB rounds to 23 tenths and stays "2.3".
    const double tenths = std::round(static_cast<double>(scaling.size_before) / BYTES_PER_MB * 10);
    const double limit_tenths = static_cast<double>(scaling.quality->bytes) / BYTES_PER_MB * 10;
    return tenths <= limit_tenths ? megabytes(scaling.size_before, 2) : shown;
}

std::string number(long long value) {
    return std::to_string(value);
}

// Ends in a space, so the caller's text can follow directly: "[3/40] OK — ...".
std::string position(const RunCounts& counts) {
    return "[" + number(counts.done) + "/" + number(counts.total) + "] ";
}

// Starts with a space for the same reason: it is put straight after a file name or an error.
std::string tally(const RunCounts& counts) {
    return " (" + number(counts.uploaded) + " uploaded, " + number(counts.failed) + " failed, " +
           number(counts.skipped) + " skipped)";
}

// "about 40 s left", "about 2 min left", "about 1 h 05 min left": a rough figure reads calmer
// than a ticking one.
std::string time_left_text(double seconds) {
    // Rounds up, so 0.2 s left reads 1 s and not 0, and a negative estimate counts as 0. The unit
    // is chosen after the rounding: 59.2 s becomes 60 and reads "about 1 min left".
    const auto whole = static_cast<long long>(std::ceil(std::max(0.0, seconds)));
    char text[64];
    if (whole < 60) {
        std::snprintf(text, sizeof text, "about %lld s left", whole);
    } else if (whole < 3600) {
        // Adding 30 before the division rounds to the nearest minute: 89 s read 1 min, 90 s read 2
        // min.
        std::snprintf(text, sizeof text, "about %lld min left", (whole + 30) / 60);
    } else {
        // Rounds to whole minutes before splitting off the hours, so the rounding carries over:
        // 7199 s make 120 minutes and read "2 h 00 min", never "1 h 60 min". 3900 s make 65
        // minutes and read "1 h 05 min".
        const long long minutes = (whole + 30) / 60;
        std::snprintf(text, sizeof text, "about %lld h %02lld min left", minutes / 60,
                      minutes % 60);
    }
    return text;
}

// "0:17", "12:05", "1:02:09".
std::string clock_text(double seconds) {
    // Cuts the fraction off, as a running clock does: a second shows once it has fully passed.
    const auto whole = static_cast<long long>(std::max(0.0, seconds));
    char text[64];
    // The hours appear only from 3600 s on. 3729 s split into 1 hour, 62 % 60 = 2 minutes and 9
    // seconds, "1:02:09"; below an hour the minutes need no such remainder.
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

std::string connection_text(const RunFigures& figures) {
    std::string text = "Connection lost";
    // Both times are optional and independent, so the text may be the bare "Connection lost", or
    // carry either one or both: "Connection lost 0:17 — retrying in 8 s".
    if (figures.lost_for_seconds) text += " " + clock_text(*figures.lost_for_seconds);
    if (figures.retry_in_seconds) {
        // Rounds up, so the countdown reads 0 only when no time is left: 7.2 s show as 8, 0.4 s as
        // 1.
        const auto seconds =
            static_cast<long long>(std::ceil(std::max(0.0, *figures.retry_in_seconds)));
        text += " — retrying in " + number(seconds) + " s";
    }
    return text;
}

// "10 s", "3 min", "2 h": how long ago, in the largest whole unit.
std::string ago_text(double seconds) {
    // Drops what is left over from the chosen unit: 199 s read "3 min" and 7199 s read "1 h".
    const auto whole = static_cast<long long>(std::max(0.0, seconds));
    if (whole >= 3600) return number(whole / 3600) + " h";
    if (whole >= 60) return number(whole / 60) + " min";
    return number(whole) + " s";
}

// "Watching — 112 uploaded, 0 failed, last 10 s ago"; "last …" once a photo has arrived.
std::string watching_line(const RunFigures& figures) {
    std::string line = "Watching — " + number(figures.counts.uploaded) + " uploaded, " +
                       number(figures.counts.failed) + " failed";
    // Absent until a photo has gone up, and then the "last" part is left out rather than shown
    // with a made-up time.
    if (figures.last_upload_seconds_ago) {
        line += ", last " + ago_text(*figures.last_upload_seconds_ago) + " ago";
    }
    if (!figures.waiting_for.empty()) {
        line += " · waiting for " + figures.waiting_for + " to be complete";
    }
    // The wait goes first, as on a run's line.
    if (figures.connection == ConnectionState::Lost) line = connection_text(figures) + " · " + line;
    return line;
}

// "Compressing — 12 / 40 photos", then " · 2 skipped" once a photo has failed.
std::string compressing_line(const RunFigures& figures) {
    const RunCounts& counts = figures.counts;
    std::string line =
        "Compressing — " + number(counts.done) + " / " + number(counts.total) + " photos";
    // The number comes from counts.failed, not counts.skipped: a photo that could not be
    // compressed is called skipped here, as in the CompressSkipped line.
    if (counts.failed > 0) line += " · " + number(counts.failed) + " skipped";
    return line;
}

}  // namespace

std::string scaling_banner(const SizeLimit& quality, long long count) {
    // A limit of 0 bytes stands for original size, so its label is not used.
    if (quality.bytes == 0) {
        return "Uploading " + number(count) + " photo(s) at original size (no scaling)…";
    }
    return "Scaling down the Images to " + std::string(quality.label) +
           " as per the Event configuration (" + number(count) + " photo(s))…";
}

std::optional<std::string> format_progress_line(const ProgressRecord& record) {
    // The counts are those the record carries, not the run's present ones, so a line reads the
    // same however late it is formatted.
    const RunCounts& counts = record.figures.counts;
    using Line = std::optional<std::string>;
    namespace p = progress;
    // One way per event, and no catch-all: an event without its line does not compile.
    return std::visit(
        Overloaded{
            [](const p::Status&) -> Line { return std::nullopt; },
            [](const p::NoImages&) -> Line {
                return "No image files found in the selected folder.";
            },
            [](const p::CheckingUploaded&) -> Line {
                return "Checking already-uploaded photos (skip duplicates on retry)...";
            },
            [&](const p::SkippingUploaded& e) -> Line {
                // The skipped number comes from the figures, the remaining one from the event
                // itself.
                return "Skipping " + number(counts.skipped) + " already-uploaded file(s); " +
                       number(e.pending) + " remaining.";
            },
            [](const p::NothingNew&) -> Line {
                return "Nothing new to upload — all selected files were already uploaded.";
            },
            [](const p::NameCollision& e) -> Line {
                return "Same file name twice: " + e.other_file + " is sent, " + e.file +
                       " is not (the event keeps one photo per name).";
            },
            [](const p::ScalingBanner& e) -> Line { return scaling_banner(e.quality, e.pending); },
            [&](const p::Starting& e) -> Line {
                return "Found " + number(counts.total) + " image(s). Uploading " +
                       number(e.pending) + " with " + number(e.workers) + " parallel worker(s)...";
            },
            [](const p::WorkersCapped& e) -> Line {
                return "UPLOAD_WORKERS is " + number(e.configured_workers) + "; using " +
                       number(e.workers) + " parallel workers, the most this tool runs at once.";
            },
            [](const p::Scaling& e) -> Line {
                // The unit is added here because size_over_limit returns a bare number; the
                // limit's label is used as it is.
                return "Scaling " + e.file + " (" + size_over_limit(e) + " MB → " +
                       quality_label(e.quality) + ")…";
            },
            [](const p::Scaled& e) -> Line {
                // Both sizes get two decimals, so a small saving still shows.
                return "Scaled " + e.file + ": " + megabytes(e.size_before, 2) + " MB → " +
                       megabytes(e.size_after, 2) + " MB";
            },
            [&](const p::FileUploaded& e) -> Line {
                // The position and the tally both come from the upload counts, in the form "[3/40]
                // OK — name (3 uploaded, 0 failed, 0 skipped)".
                return position(counts) + "OK — " + e.file + tally(counts);
            },
            [&](const p::FileFailed& e) -> Line {
                return position(counts) + "FAIL — " + e.file + ": " + e.error + tally(counts);
            },
            [](const p::ConnectionLost& e) -> Line {
                return "Connection lost — " + e.error +
                       ". Waiting for the service; the upload carries on when it answers.";
            },
            [](const p::ConnectionBack&) -> Line {
                return "Connection back — carrying on with the upload.";
            },
            [](const p::StoredAnswerLost& e) -> Line {
                return e.file + " was stored; its answer was lost, so it is not sent again.";
            },
            [](const p::NameTaken& e) -> Line {
                return "Different photo, same name: the event already holds another photo "
                       "named " +
                       e.file + "; this one is not sent.";
            },
            [](const p::Renamed& e) -> Line {
                // The error of this event is the text that follows the new name, not a failure of
                // the photo.
                return e.file + " goes as " + e.other_file + ": " + e.error;
            },
            [](const p::Notice& e) -> Line { return e.line; },
            [](const p::DriveNoImages&) -> Line {
                return "No image files found in that Google Drive folder.";
            },
            [](const p::DriveNothingNew&) -> Line {
                return "Nothing new to import — all selected Drive files were already uploaded.";
            },
            [](const p::DriveDownloading& e) -> Line {
                return "Downloading " + number(e.photos) + " Google Drive photo(s) to this PC (" +
                       number(e.workers) + " at a time), then uploading like a local folder…";
            },
            [&](const p::FileDownloaded& e) -> Line {
                // Downloads have counts of their own. The upload counts would give a wrong
                // position here, since both stages can run at the same time.
                return position(record.figures.downloads) + "Downloaded " + e.file;
            },
            [&](const p::DownloadFailed& e) -> Line {
                return position(record.figures.downloads) + "FAIL download — " + e.file + ": " +
                       e.error;
            },
            [](const p::DriveNoneDownloaded&) -> Line {
                return "No photos were downloaded from Google Drive.";
            },
            [](const p::DriveDownloaded& e) -> Line {
                return "Download complete (" + number(e.photos) +
                       " file(s) on this PC); each is uploaded as soon as it lands…";
            },
            [](const p::FolderUnreadable& e) -> Line { return e.line; },
            [](const p::WatchStarted& e) -> Line {
                return "Watching " + e.folder +
                       " for new photos; each is uploaded once it is completely written.";
            },
            [](const p::RemovedBeforeSent& e) -> Line {
                return e.file + " was removed before it was sent.";
            },
            [](const p::ChangedAfterSent& e) -> Line {
                return e.file +
                       " changed after it was sent; once it is still, it is checked against the "
                       "event's copy.";
            },
            [](const p::WatchedFolderGone&) -> Line {
                return "The watched folder is gone; waiting for it to return.";
            },
            [](const p::WatchedFolderBack&) -> Line {
                return "The watched folder is back; watching it again.";
            },
            [](const p::CompressNoImages&) -> Line {
                return "No image files found in the selected source folder.";
            },
            [&](const p::CompressStarting& e) -> Line {
                return "Compressing " + number(counts.total) + " image(s) to " +
                       ascii_upper(e.size_key) + "…";
            },
            [&](const p::CompressingFile& e) -> Line {
                // The photo taken up is the one after those done.
                RunCounts taken = counts;
                // The record is const, so the step is made on a copy: with 4 of 40 done, the fifth
                // photo reads "[5/40]".
                ++taken.done;
                return position(taken) + e.file;
            },
            [](const p::FileCompressed&) -> Line { return std::nullopt; },
            [](const p::CompressSkipped& e) -> Line {
                return "Skipped " + e.file + ": " + e.error;
            },
            [](const p::LibraryWarnings&) -> Line { return std::nullopt; },
        },
        record.event);
}

// Must name the same event that format_run_log_line treats apart; another event kept for the log
// file needs a change in both, and an empty way in format_progress_line.
bool is_run_log_only(const ProgressRecord& record) {
    return is_event<progress::LibraryWarnings>(record.event);
}

std::optional<std::string> format_run_log_line(const ProgressRecord& record) {
    const auto* warned = std::get_if<progress::LibraryWarnings>(&record.event);
    // get_if gives null for every other event, and those read the same in the log file as
    // elsewhere. LibraryWarnings has no line in format_progress_line, so its text is made here.
    if (warned == nullptr) return format_progress_line(record);
    return warned->file + ": the image library warned " + number(warned->warnings) +
           " time(s) while reading it: " + warned->first_warnings;
}

std::string format_status_line(const RunFigures& figures) {
    const RunCounts& counts = figures.counts;
    // Built first because the paused, the retrying and the ordinary line all contain it.
    const std::string photos = number(counts.done) + " / " + number(counts.total) + " photos";
    // The order of these early returns decides which state is shown. A pause wins over a retry,
    // and both return before the connection text is added, so neither line mentions a lost
    // connection.
    if (figures.paused) return "Paused — " + photos + " · Resume to carry on";
    if (figures.retrying) {
        const RetryWait& wait = *figures.retrying;
        // Rounds up like the other countdown: 3.2 s of back-off read "in 4 s".
        const auto seconds = static_cast<long long>(std::ceil(std::max(0.0, wait.seconds)));
        return "Retrying " + wait.file + " — attempt " + number(wait.attempt) + " of " +
               number(wait.attempts) + " in " + number(seconds) + " s · " + photos;
    }
    // Watching and compressing have wordings of their own and skip the parts on bytes, rate and
    // time left. watching_line puts the connection text in front itself, because the step at the
    // end is not reached.
    if (figures.phase == RunPhase::Watching) return watching_line(figures);
    if (figures.phase == RunPhase::Compressing) return compressing_line(figures);
    std::string line = photos;
    if (figures.awaiting_answer) {
        // This is time already waited, not a countdown, so it is rounded down: 12.9 s read 12 s.
        const auto seconds = static_cast<long long>(std::floor(figures.awaiting_answer->seconds));
        line += " · waiting for the service's answer for " + figures.awaiting_answer->file + " — " +
                number(seconds) + " s";
    }
    const RunCounts& downloads = figures.downloads;
    if (figures.phase == RunPhase::Downloading) {
        // Assigned, not appended: during the download stage this count replaces the upload count
        // and anything added to it so far.
        line = number(downloads.done) + " / " + number(downloads.total) + " photos downloaded";
    } else {
        // Downloads that overlap the uploads show beside them until the last has come.
        if (downloads.total > 0 && downloads.done < downloads.total) {
            // The total is 0 in a run without downloads, which keeps this part out; it also goes
            // once done reaches the total.
            line +=
                " · " + number(downloads.done) + " / " + number(downloads.total) + " downloaded";
        }
        line += " · " + megabytes(figures.bytes_sent, 1) + " MB sent";
        const RateEstimate& rate = figures.rate;
        // While the service is away the rate from before says nothing.
        const bool held = figures.connection == ConnectionState::Lost;
        if (rate.bytes_per_second && !held) {
            line += " · " + rate_text(*rate.bytes_per_second);
        }
        // Needs a positive estimate and photos still to do, so the end of a run does not read
        // "about 0 s left".
        if (rate.seconds_left && *rate.seconds_left > 0 && counts.done < counts.total && !held) {
            line += " · " + time_left_text(*rate.seconds_left);
        }
        // A cap of 0 means none is set. Unlike the rate and the time left, the cap stays on the
        // line while the connection is lost, since it is a setting and not a measurement.
        if (figures.speed_cap_bytes_per_second > 0) {
            line += " · capped at " + speed_limit_text(figures.speed_cap_bytes_per_second);
        }
    }
    // The wait goes first, so a narrow status line never cuts it off.
    if (figures.connection == ConnectionState::Lost) line = connection_text(figures) + " · " + line;
    return line;
}

// The phases not named here, such as Checking and Finished, show the line only while the
// connection is lost or the run is paused or waits to retry. A new phase stays without a status
// line until it is added.
bool shows_status_line(const RunFigures& figures) {
    return figures.phase == RunPhase::Sending || figures.phase == RunPhase::Downloading ||
           figures.phase == RunPhase::Watching || figures.phase == RunPhase::Compressing ||
           figures.connection == ConnectionState::Lost || figures.paused ||
           figures.retrying.has_value();
}

// The callback is moved into the sink, which keeps it for as long as the sink lives.
ProgressSink progress_lines_to(ProgressFn on_line) {
    return [on_line = std::move(on_line)](const ProgressRecord& record) {
        if (!on_line) return;
        // Records without a line, such as Status, do not reach the callback, so it is not called
        // with an empty text in their place.
        if (std::optional<std::string> line = format_progress_line(record)) on_line(*line);
    };
}

}  // namespace lumora
