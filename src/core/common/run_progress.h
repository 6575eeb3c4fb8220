#pragma once

// What a run (an upload, a Drive import, a watched folder, a compression) tells its caller while
// it works: one record per event (progress_events.h), each carrying a snapshot of the run's
// figures. The window and lumora-upload consume records; the log lines are made from them by
// format_progress_line (core/upload/progress_lines.h), so no one needs to read text back.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/common/progress_events.h"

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

// The figures of a run that every record carries.
struct RunFigures {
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

    // A watched folder (phase Watching): how long ago the last photo arrived (absent until one
    // has), and a photo that has stopped changing but is not whole yet (its writer paused).
    std::optional<double> last_upload_seconds_ago;
    std::string waiting_for;
};

struct ProgressRecord {
    ProgressEvent event;
    RunFigures figures;
};

// Receives the records of a run; called from the run's threads, one call at a time.
using ProgressSink = std::function<void(const ProgressRecord& record)>;

// Receives the events a part of a run reports; the run's reporter adds the figures.
using EventSink = std::function<void(ProgressEvent event)>;

}  // namespace lumora
