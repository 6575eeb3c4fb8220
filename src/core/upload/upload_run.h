#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/common/callbacks.h"
#include "core/common/pause_switch.h"
#include "core/common/run_progress.h"
#include "core/net/assignment.h"
#include "core/startup/config.h"
#include "core/upload/free_space.h"
#include "core/upload/name_plan.h"
#include "core/upload/run_files.h"
#include "core/upload/summary.h"

namespace lumora {

class ArrivingFiles;
class SendPace;
class ServiceHold;
class QueryConnection;
class RunReporter;
class UploadLedger;
class UploadService;

// What an upload run gets from its caller.
struct UploadRunRequest {
    Assignment assignment;
    ProgressSink progress;  // may be empty
    CancelFn cancel_check;
    // While paused no new transfer starts; those under way finish. May be null.
    PauseSwitchPtr pause;
    Settings settings;
    SleepFn sleep = real_sleep;
    ClockFn clock = steady_seconds;
    // Told about a temporary folder when it is made (true) and when it is gone (false), so that a
    // program ending at once can still remove it.
    std::function<void(const std::filesystem::path& folder, bool exists)> temporary_folder;
    // Replaces the size-scaled transfer time-out; only tests set it.
    std::optional<double> timeout_override_seconds;
    // The photos the service confirmed, to tell a different photo of a taken name; may be null.
    std::shared_ptr<UploadLedger> ledger;
    // Later photos of a taken name go under a new name ("<stem>-2<ext>") instead of failing
    // (also when the settings ask for it).
    bool rename_taken = false;
    // A photo that is gone when it fails (removed while the run was under way) leaves the run
    // with a RemovedBeforeSent record instead of counting as failed: a watch's photo that the
    // photographer culled.
    bool drop_removed_photos = false;
    // Photos that land while the run goes on (a Drive import's downloads); null: every photo is
    // there from the start. A photo that never lands leaves the run without a line of its own
    // (its source reports and counts it).
    ArrivingFiles* arriving = nullptr;
    // The reporter of a source that reported before the run began (a Drive import: its skip
    // lines and downloads): the run reports on it too, so that the source and the run have one
    // channel, one clock and one set of figures. Null: the run has its own.
    RunReporter* reporter = nullptr;
    // The hold the run shares with its source while the service cannot be reached (a Drive
    // import's downloads hold with its uploads); null: the run holds on its own.
    ServiceHold* service_hold = nullptr;
    // The bytes free on the disk of a download folder; empty: the file system's own figure.
    FreeSpaceFn free_space;
    // Where the runs of this user claim the event and photographer they send to, so that two
    // runs never send one photo twice nor overwrite each other's (see run_claim.h); empty: the
    // run claims nothing.
    std::filesystem::path claims_folder;
    // How the run names itself to a run that waits for it ("lumora-upload (process 4242)").
    std::string holder = "another run";
    // The connection the service's queries go over (the one that validated, still open); null:
    // the run opens its own.
    std::shared_ptr<QueryConnection> queries;
    // The service the run talks to; null: the service over the network (its queries over
    // `queries`). Tests give one of their own to try the run's logic.
    std::shared_ptr<UploadService> service;
    // The pace of the run's photo bytes, whose limit the caller may change while the run goes
    // on (the window); null: the run keeps to the settings' speed limit.
    std::shared_ptr<SendPace> pace;
    // The names decided for the run's photos before it started, taken for its first hand-over
    // when they still hold (see DecidedNames); null: the run decides.
    std::shared_ptr<const DecidedNames> decided_names;
    // The names on the service that the source asked for just before the run, having said the
    // "Checking…" line itself (a Drive import, which skips by them before it downloads): the
    // run's first hand-over decides by them instead of asking and saying so again. Null: the run
    // asks.
    std::shared_ptr<const std::set<std::string>> names_asked;
};

// The most sending connections a run opens, whatever UPLOAD_WORKERS asks for.
inline constexpr int MAX_UPLOAD_WORKERS = 32;

// Uploads the photos (in collection order) to the event: one upload session (UploadSession)
// handed every photo at once. Of photos sharing a base name only the first is sent, the later
// ones fail naming both; names the service has already are skipped, unless the ledger knows the
// name for a different photo (then it fails); with rename_taken such photos go under a new name
// instead. The rest are prepared ahead on up to as many threads as the machine has cores, as far
// as a budget of memory allows, and sent over W connections; a lost connection holds the run
// until the service answers again; a photo whose answer was lost is looked up on the service
// before it goes again. Every stored photo is recorded in the ledger. `folder` is what the
// summary names as the source. `unreadable` are the folders the source could not read (name and
// line): reported first, counted as failed.
UploadSummary run_upload(RunFiles files, const std::string& folder, const UploadRunRequest& request,
                         const std::vector<UploadFailure>& unreadable = {});
UploadSummary run_upload(const std::vector<RunFile>& files, const std::string& folder,
                         const UploadRunRequest& request,
                         const std::vector<UploadFailure>& unreadable = {});

}  // namespace lumora
