#pragma once

// What a run (an upload, a Drive import, a watched folder, a compression) tells its caller while
// it works: one record per event, each carrying a snapshot of the run's figures. The window and
// lumora-upload consume records; the log lines are made from them by format_progress_line
// (core/upload/progress_lines.h), so no one needs to read text back.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/common/size_limits.h"

namespace lumora {

// What the run is busy with when it reports.
enum class RunPhase {
    Checking,     // collecting photos, asking which names are on the service
    Downloading,  // the Drive import's download stage
    Sending,      // preparing and sending photos
    Watching,     // a watched folder between batches: waiting for new photos
    Compressing,  // a compression run writing its JPEG files
    Finished,     // the run has ended (the summary follows)
};

enum class ConnectionState {
    Connected,
    Lost,  // the service cannot be reached; the run holds and asks again later
};

// What happened. Every kind but Status, FileCompressed and LibraryWarnings makes one log line
// (format_progress_line).
enum class ProgressEvent {
    Status,            // figures changed (bytes, files in flight, the wait); no log line
    NoImages,          // the folder holds no photo
    CheckingUploaded,  // asking the service which names it has
    SkippingUploaded,  // counts.skipped of them are there already; pending remain
    NothingNew,        // everything is there already
    NameCollision,     // file shares its base name with other_file, which is sent instead
    ScalingBanner,     // quality and pending
    Starting,          // counts.total photos, pending to send with workers connections
    WorkersCapped,     // the configured worker count (configured_workers) was lowered to workers
    Scaling,           // file (base name) is size_before bytes, above the event's limit
    Scaled,            // file went from size_before to size_after bytes
    FileUploaded,      // file was stored; counts are after it
    FileFailed,        // file failed with error; counts are after it
    ConnectionLost,    // error says why; the run holds
    ConnectionBack,    // the service answers again; the run carries on
    StoredAnswerLost,  // file's answer was lost, but the service lists it: not sent again
    NameTaken,         // file is not the photo the service holds under its name; other_file is
                       // the new name it could go under
    Renamed,           // file goes as other_file; error says why
    Notice,            // a note for the log; error is the whole line
    // The Drive import's own stages.
    DriveNoImages,
    DriveNothingNew,
    DriveDownloading,     // pending photos, workers at a time
    FileDownloaded,       // file; downloads.done of downloads.total taken
    DownloadFailed,       // file, error; downloads as for FileDownloaded
    DriveNoneDownloaded,  // no photo came down
    DriveDownloaded,      // every download has ended; pending photos came down
    FolderUnreadable,     // the folder file (relative) could not be read; error is the whole line
    // A watched folder.
    WatchStarted,       // watched_folder is watched for new photos from now on
    RemovedBeforeSent,  // file settled, then went away before its batch sent it
    ChangedAfterSent,   // file changed after it was sent; it goes to a batch again once settled
    WatchedFolderGone,  // watched_folder is not there; the watch waits for it
    WatchedFolderBack,  // watched_folder is there again
    // A compression run. Its counts: done (compressed or failed) of total, failed.
    CompressNoImages,  // the source folder holds no photo
    CompressStarting,  // counts.total photos go to size_key
    CompressingFile,   // file (the path under the source folder) is taken up; counts are before it
    FileCompressed,   // file went from size_before to size_after bytes; counts are after it. No log
                      // line: its CompressingFile line stands for it
    CompressSkipped,  // file (base name) failed with error and has no output; counts are after it
    // The image library warned `warnings` times while it read file (base name); error holds the
    // first different warnings. A line of the run's log file alone, never shown
    // (format_run_log_line).
    LibraryWarnings,
};

// The counts of the run so far. done counts skipped photos too, so it ends at total.
struct RunCounts {
    long long done = 0;
    long long total = 0;
    long long uploaded = 0;
    long long failed = 0;
    long long skipped = 0;
};

// Rate and time left; each is unknown until there is enough to go on.
struct RateEstimate {
    std::optional<double> bytes_per_second;
    std::optional<double> photos_per_second;
    std::optional<double> seconds_left;
};

// A photo waiting out the back-off before its next attempt.
struct RetryWait {
    std::string file;    // display name
    int attempt = 0;     // the coming attempt, counted from 1
    int attempts = 0;    // how many attempts a photo gets in all
    double seconds = 0;  // until that attempt
};

// A photo whose body went out whole and whose answer has not come.
struct AnswerWait {
    std::string file;    // display name
    double seconds = 0;  // since its body went out
};

struct ProgressRecord {
    ProgressEvent event = ProgressEvent::Status;
    RunPhase phase = RunPhase::Checking;
    RunCounts counts;
    // A Drive import's downloads (done of total, failed); total 0 when the run downloads nothing.
    RunCounts downloads;
    long long bytes_sent = 0;
    // Bytes still to send, as far as known: present once every photo still to go is prepared.
    std::optional<long long> bytes_to_send;
    std::vector<std::string> in_flight;  // display names of the photos being sent
    double elapsed_seconds = 0;          // since the run started, monotonic
    ConnectionState connection = ConnectionState::Connected;
    std::optional<double> retry_in_seconds;  // while Lost: when the service is asked next
    std::optional<double> lost_for_seconds;  // while Lost: since when the service is away
    // Set when every photo under way waits out a back-off: the one whose next attempt comes
    // first (nothing moves until then).
    std::optional<RetryWait> retrying;
    // Set when a photo under way has waited a while for its answer: the one waiting longest.
    std::optional<AnswerWait> awaiting_answer;
    bool paused = false;  // held by the caller's pause switch: no new transfer starts
    RateEstimate rate;
    // The speed limit the run's photo bytes keep to, in bytes per second; 0: none.
    double speed_cap_bytes_per_second = 0;

    // About the event itself; which of these are set depends on the event.
    std::string file;        // display name (Scaling, Scaled: the base name)
    std::string other_file;  // NameCollision: the photo that is sent
    std::string error;       // FileFailed, DownloadFailed, ConnectionLost
    long long size_before = 0;
    long long size_after = 0;
    const SizeLimit* quality = nullptr;  // ScalingBanner, Scaling: the event's photo quality
    long long pending = 0;               // photos to send (or to download)
    int workers = 0;
    long long configured_workers = 0;  // WorkersCapped
    std::string size_key;              // CompressStarting: the compression size key as given
    long long warnings = 0;            // LibraryWarnings

    // A watched folder (phase Watching): the folder, and how long ago the last photo arrived
    // (absent until one has).
    std::string watched_folder;
    std::optional<double> last_upload_seconds_ago;
    // A photo that has stopped changing but is not whole yet (its writer paused).
    std::string waiting_for;
};

// A record of this event, its other members left for the reporter to fill in.
inline ProgressRecord event_record(ProgressEvent event) {
    ProgressRecord record;
    record.event = event;
    return record;
}

// Receives the records of a run; called from the run's threads, one call at a time.
using ProgressSink = std::function<void(const ProgressRecord& record)>;

}  // namespace lumora
