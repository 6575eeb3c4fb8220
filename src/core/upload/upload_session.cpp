#include "core/upload/upload_session.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "core/common/errors.h"
#include "core/common/path_text.h"
#include "core/common/usable_processors.h"
#include "core/common/worker_threads.h"
#include "core/net/http.h"
#include "core/net/query_connection.h"
#include "core/net/service.h"
#include "core/photo/thread_memory.h"
#include "core/upload/arriving_files.h"
#include "core/upload/list_check.h"
#include "core/upload/plan_handover.h"
#include "core/upload/prepared_queue.h"
#include "core/upload/run_claim.h"
#include "core/upload/run_list.h"
#include "core/upload/run_pace.h"
#include "core/upload/run_reporter.h"
#include "core/upload/run_tally.h"
#include "core/upload/service_hold.h"
#include "core/upload/store_check.h"
#include "core/upload/upload_file.h"
#include "core/upload/upload_folder.h"
#include "core/upload/upload_ledger.h"

namespace lumora {
namespace {

// Whether the file is no longer there (asked only after it failed).
bool is_gone(const std::filesystem::path& path) {
    std::error_code error;
    return !std::filesystem::exists(path, error) && !error;
}

// What a sender hands back to the run for one photo.
struct SendOutcome {
    // NotArrived: its file never landed (the source counted it).
    // Unsettled: its answer was lost and the list does not show it yet; the check settles it.
    enum class Kind { Uploaded, Unsettled, Failed, Unreachable, NotArrived };
    Kind kind = Kind::Failed;
    std::size_t index = 0;
    std::string error;
    bool lost_here = false;        // Unreachable: this photo's failure closed the gate
    bool answer_lost = false;      // Uploaded: found on the service after its answer was lost
    std::uint64_t hold_epoch = 0;  // the run's hold when the photo's sending began
    std::string sent_name;         // Uploaded, Unsettled: the base name it went under
    double order = 0;              // Uploaded, Unsettled: its place among the run's stores
    // Unsettled: the original file, for the ledger once the list shows it.
    std::uintmax_t original_size = 0;
    std::string original_sha256;
};

class OutcomeQueue {
  public:
    void push(SendOutcome outcome) {
        {
            std::lock_guard lock(mutex_);
            outcomes_.push_back(std::move(outcome));
        }
        changed_.notify_one();
    }
    SendOutcome pop() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !outcomes_.empty(); });
        SendOutcome outcome = std::move(outcomes_.front());
        outcomes_.pop_front();
        return outcome;
    }
    // Whatever is left, once no sender is running any more.
    std::deque<SendOutcome> take_all() {
        std::lock_guard lock(mutex_);
        return std::exchange(outcomes_, {});
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<SendOutcome> outcomes_;
};

// How often a run waiting for another run's claim looks again.
constexpr double CLAIM_LOOK_SECONDS = 0.5;
// At the end of a hand-over the records still queued get a few more short waits for the ledger
// (so that the next run to claim the event finds them), about half a second at most: a lock held
// longer than that is not let go soon, and the run costs no more time for it.
constexpr std::size_t MOST_LEDGER_WAITS = 5;

// How far the service's list may lag behind its stores: a run that waited for another run takes
// the photos this computer stored from that long before the wait on for the event's, even when
// the list does not show them yet, so that it neither sends them again nor other photos under
// their names. (A run that did not wait trusts the list, so a photo the service lost goes again.)
constexpr std::int64_t LIST_LAG_ALLOWANCE_SECONDS = 600;

// Unix seconds now, for the ledger's records.
std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// What the photos under way (being prepared, prepared and waiting, being sent) may hold in memory
// together: room for two of the largest common photos fitted at once (a 12-megapixel PNG with
// alpha holds about 95 MB then), or three camera JPEGs, beside the sending bodies.
constexpr std::uint64_t PHOTO_BYTES_UNDER_WAY = std::uint64_t{192} << 20;

std::size_t cores() {
    return static_cast<std::size_t>(usable_processors());
}

UploadSummary initial_summary(const Assignment& assignment, const std::string& folder) {
    UploadSummary summary = assignment_summary(assignment);
    summary.folder = folder;
    return summary;
}

// Lines that open a run: said with the first hand-over only.
bool opens_a_run(const ProgressEvent& event) {
    namespace p = progress;
    return is_event<p::NoImages>(event) || is_event<p::CheckingUploaded>(event) ||
           is_event<p::SkippingUploaded>(event) || is_event<p::NothingNew>(event) ||
           is_event<p::ScalingBanner>(event) || is_event<p::Starting>(event);
}

// A hand-over's line about one photo, as the run reports it.
ProgressEvent handover_event(HandoverLine line) {
    switch (line.kind) {
        case HandoverLine::Kind::NameCollision:
            return progress::NameCollision{std::move(line.file), std::move(line.other)};
        case HandoverLine::Kind::NameTaken:
            return progress::NameTaken{std::move(line.file), std::move(line.other)};
        case HandoverLine::Kind::Renamed:
            return progress::Renamed{std::move(line.file), std::move(line.other),
                                     std::move(line.reason)};
    }
    return progress::Notice{};
}

template <typename Item>
void append(std::vector<Item>& to, std::vector<Item> from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

// The session itself: the source's thread hands photos over and counts; preparers and senders
// do the work.
class UploadSession::Impl {
  public:
    Impl(std::string folder, UploadRunRequest request)
        : request_(std::move(request)),
          quality_(request_.assignment.required_quality()),
          reporter_(request_.progress, request_.clock, request_.pause),
          summary_(initial_summary(request_.assignment, folder)),
          queries_(request_.queries ? request_.queries
                                    : std::make_shared<QueryConnection>(request_.settings)) {
        if (!request_.service_hold) {
            own_hold_ = std::make_unique<ServiceHold>(run_wait_seams(request_));
            request_.service_hold = own_hold_.get();
        }
        context_ = UploadContext{
            request_.assignment.event_code,
            request_.assignment.email,
            &quality_,
            [this](ProgressEvent event) { reporter_.report(std::move(event)); },
            request_.settings,
            request_.sleep ? request_.sleep : SleepFn(real_sleep),
            request_.cancel_check ? CancelFn([this] { return cancelled(); }) : CancelFn(),
            request_.timeout_override_seconds,
            request_.ledger != nullptr,
            queries_.get()};
        context_.pace = run_pace(request_).get();
        reporter_.follow(request_.pace);
        context_.run_list = &run_list_;
        context_.clock = request_.clock ? request_.clock : ClockFn(steady_seconds);
        if (request_.arriving) request_.arriving->joined(reporter_);
        check_.emplace(check_seams());
    }

    ~Impl() {
        stop_threads();
        if (request_.arriving) request_.arriving->left();
    }

    void add(std::vector<RunFile> files, const std::vector<UploadFailure>& unreadable);
    void count_refused(const std::string& name, const std::string& error);
    void add_unreadable(const UploadFailure& folder);
    void wait_until_idle();
    UploadSummary finish();

    RunCounts counts() const { return tally_.counts(); }
    RunReporter& reporter() { return reporter_; }

  private:
    // A photo handed over, and what its name decided.
    struct SessionFile {
        RunFile file;
        PlannedName plan;
    };
    // A photo to send, by its place in the order of sending.
    struct Pending {
        std::size_t file = 0;  // into files_
        // Why the photo never landed (arriving photos only); written by its preparer before the
        // photo enters the queue.
        std::optional<std::string> not_arrived;
    };
    // Says the lines that open a run (those of a later hand-over only its own); false when the
    // hand-over has nothing to do.
    bool say_opening(const Handover& handover, int workers);
    // What the check after the sending asks of the run.
    StoreCheckSeams check_seams();
    bool cancelled() const { return request_.cancel_check && request_.cancel_check(); }
    void report(ProgressEvent event) {
        if (said_opening_ && opens_a_run(event)) return;
        reporter_.report(std::move(event));
    }
    // The photo at a place of files_ or pending_; the reference stays valid while the session
    // lives (a deque keeps its elements in place as it grows).
    SessionFile& file_at(std::size_t index) {
        std::lock_guard lock(work_mutex_);
        return files_[index];
    }
    Pending& pending_at(std::size_t at) {
        std::lock_guard lock(work_mutex_);
        return pending_[at];
    }
    std::size_t pending_count() const {
        std::lock_guard lock(work_mutex_);
        return pending_.size();
    }
    void count(const std::string& name, bool ok, const std::string& error);
    // Takes one sender's outcome: counts it, or rides out the lost connection it found.
    void take(SendOutcome outcome);
    // Counts one photo's outcome (removed, uploaded or failed).
    void settle(const SendOutcome& outcome);
    // Takes a photo that was removed during the run out of it.
    void drop(const std::string& name);
    // Takes a photo out of the run's counts without a line (its source has said why).
    void leave_quietly();
    void notice(const std::string& line);
    // A photo whose answer was lost is stored after all.
    void say_answer_lost(const std::string& name);
    // A photo counted uploaded that turned out not to be stored.
    void recount_as_failed(const std::string& name, const std::string& error);
    // Keeps a stored photo in the ledger; a ledger that cannot be written costs no photo.
    void record_stored(const PhotoSend& send);
    void warn_ledger_unwritable(const std::exception& failure);
    // Writes the ledger's queued records if it can be had within `most_waits` short waits; the
    // summary says how many wait.
    void flush_ledger(std::size_t most_waits);
    // The names this computer's runs stored for the photographer from `since` (unix seconds)
    // on, as the service's list may not show them yet.
    // The names this computer stored for the photographer in the event that the service lists
    // in its own spelling (letter case, a folder in front, ...), learnt from those records, added
    // as sent: a list that spells names its own way does not make a rerun send them again.
    void add_recorded_in_service_spelling(std::set<std::string>& on_service) const;
    void add_recent_stores(std::set<std::string>& on_service, std::int64_t since) const;
    // Claims the event and photographer for this run, waiting while another run holds them;
    // false when Cancel ended the wait.
    bool claim_event();
    // Lets a waiting run go on once this run's photos have ended and are recorded (as far as the
    // ledger can be had).
    void let_go_of_claim();
    // Opens the queue and starts the senders; throws Failure when they cannot start.
    void start_sending(int workers);
    // As many preparers as there are usable processors, or photos to prepare when fewer.
    void add_preparers();
    void prepare_loop();
    void send_loop();
    // Holds the run until the service answers; false when the run is to stop (cancelled).
    bool ride_out_lost_connection(const std::string& error, std::uint64_t epoch);
    // Lets the threads go once they have nothing left to do (everything, after Cancel).
    void stop_threads();

    UploadRunRequest request_;
    std::unique_ptr<ServiceHold> own_hold_;  // when the source shares none
    const SizeLimit& quality_;
    RunReporter reporter_;
    UploadSummary summary_;
    // The names before the uploads, the lookups of lost answers and the check after them.
    std::shared_ptr<QueryConnection> queries_;
    UploadContext context_;
    RunTally tally_;
    bool said_opening_ = false;

    // Shared with the preparers and senders.
    mutable std::mutex work_mutex_;
    std::condition_variable work_added_;
    std::deque<SessionFile> files_;
    std::deque<Pending> pending_;
    std::size_t next_to_prepare_ = 0;
    bool no_more_ = false;  // the source is done, or the session stops
    int preparers_ = 0;
    int workers_ = 0;  // sending connections, once the queue is open
    std::unique_ptr<PreparedQueue> queue_;
    OutcomeQueue outcomes_;
    WorkerThreads threads_;

    // The source's thread only.
    std::size_t settled_ = 0;
    std::deque<SendOutcome> at_cancel_;
    // The service's list as the senders read it after lost answers.
    RunList run_list_{[this] {
        return std::optional<std::set<std::string>>(query_uploaded_filenames(
            *queries_, request_.assignment.event_code, request_.assignment.email));
    }};
    std::optional<StoreCheck> check_;  // the source's thread only

    std::once_flag ledger_warned_;
    std::unique_ptr<RunClaim> claim_;
    bool claims_unusable_ = false;  // the claim's files cannot be made: said once
    // This hand-over waited for another run: from when (unix seconds) its stores count.
    std::optional<std::int64_t> waited_since_;
};

StoreCheckSeams UploadSession::Impl::check_seams() {
    StoreCheckSeams seams;
    seams.file = [this](std::size_t index) -> const RunFile& { return file_at(index).file; };
    seams.listing = [this] {
        return endpoint_uploaded_filenames(*queries_, request_.assignment.event_code,
                                           request_.assignment.email);
    };
    seams.notice = [this](const std::string& line) { notice(line); };
    seams.count = [this](const std::string& name, bool ok, const std::string& error) {
        count(name, ok, error);
    };
    seams.recount_as_failed = [this](const std::string& name, const std::string& error) {
        recount_as_failed(name, error);
    };
    seams.answer_lost = [this](const std::string& name) { say_answer_lost(name); };
    seams.record_stored = [this](const PhotoSend& send) { record_stored(send); };
    seams.send = [this](PhotoSend& send) { return upload_photo(send, context_); };
    seams.stored = [this](const std::string& name) { return run_list_.stored(name); };
    seams.arriving = request_.arriving;
    seams.sleep = context_.sleep;
    seams.cancel = context_.cancel;
    seams.upload_retries = request_.settings.upload_retries;
    return seams;
}

void UploadSession::Impl::record_stored(const PhotoSend& send) {
    if (!request_.ledger || send.original_sha256.empty()) return;
    try {
        // A ledger another program keeps locked queues the record and writes it later.
        request_.ledger->record(LedgerEntry{request_.assignment.event_code,
                                            request_.assignment.email, wire_name(send.name),
                                            send.original_size, send.original_sha256, unix_now()});
    } catch (const std::exception& failure) {
        warn_ledger_unwritable(failure);
    }
}

void UploadSession::Impl::warn_ledger_unwritable(const std::exception& failure) {
    std::call_once(ledger_warned_, [&] {
        reporter_.report(progress::Notice{std::string("The upload ledger cannot be written, so "
                                                      "photos of this run are not remembered on "
                                                      "this computer: ") +
                                          failure.what()});
    });
}

void UploadSession::Impl::flush_ledger(std::size_t most_waits) {
    if (!request_.ledger) return;
    try {
        // Each write waits at most the ledger's short wait.
        for (std::size_t waits = std::min(request_.ledger->queued(), most_waits);
             waits > 0 && !request_.ledger->flush(); --waits) {
        }
    } catch (const std::exception& failure) {
        warn_ledger_unwritable(failure);
    }
    summary_.unrecorded = static_cast<long long>(request_.ledger->queued());
}

void UploadSession::Impl::add_recent_stores(std::set<std::string>& on_service,
                                            std::int64_t since) const {
    if (!request_.ledger) return;
    try {
        for (const std::string& name : request_.ledger->names_since(
                 request_.assignment.event_code, request_.assignment.email, since)) {
            if (!is_uploaded_name(on_service, name)) on_service.insert(name);
        }
    } catch (const std::exception&) {
        // An unreadable ledger knows nothing; the service's list decides alone.
    }
}

void UploadSession::Impl::add_recorded_in_service_spelling(
    std::set<std::string>& on_service) const {
    if (!request_.ledger || on_service.empty()) return;
    std::vector<SentPhoto> recorded;
    try {
        for (const std::string& name : request_.ledger->names_since(request_.assignment.event_code,
                                                                    request_.assignment.email, 0)) {
            recorded.push_back({name, true});
        }
    } catch (const std::exception&) {
        return;  // an unreadable ledger knows nothing; the list is read as it is
    }
    const ListReading reading = read_list(recorded, on_service);
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        if (reading.photos[i] == ListReading::Photo::Listed) on_service.insert(recorded[i].name);
    }
}

bool UploadSession::Impl::claim_event() {
    if (request_.claims_folder.empty() || claim_ || claims_unusable_) return true;
    const std::string& event_code = request_.assignment.event_code;
    const std::string& email = request_.assignment.email;
    bool waited = false;
    for (;;) {
        try {
            claim_ = RunClaim::try_take(request_.claims_folder, event_code, email, request_.holder);
        } catch (const std::exception& failure) {
            claims_unusable_ = true;
            notice(std::string("This run cannot claim the event, so another run on this computer "
                               "might send the same photos at the same time: ") +
                   failure.what());
            return true;
        }
        if (claim_) {
            if (waited) notice("The other run is done; this run goes on.");
            return true;
        }
        if (!waited) {
            std::string other = RunClaim::holder(request_.claims_folder, event_code, email);
            if (other.empty()) other = "another run";
            waited_since_ = unix_now() - LIST_LAG_ALLOWANCE_SECONDS;
            notice(
                "Another run on this computer is sending photos to this event for this "
                "photographer: " +
                other + ". This run waits until it is done, then sends what that run did not.");
            waited = true;
        }
        if (cancelled()) return false;
        (request_.sleep ? request_.sleep : SleepFn(real_sleep))(CLAIM_LOOK_SECONDS);
    }
}

void UploadSession::Impl::let_go_of_claim() {
    // The photos have ended: once their records are written, a waiting run may decide its own
    // while this one checks its uploads against the service (which may take a while when the
    // list lags; a photo sent again then goes under its own recorded name).
    flush_ledger(MOST_LEDGER_WAITS);
    claim_.reset();
}

void UploadSession::Impl::leave_quietly() {
    tally_.take_back(1);
    reporter_.set_counts(tally_.counts());
}

void UploadSession::Impl::drop(const std::string& name) {
    leave_quietly();
    reporter_.report(progress::RemovedBeforeSent{name});
}

void UploadSession::Impl::count(const std::string& name, bool ok, const std::string& error) {
    ProgressEvent event = progress::FileUploaded{name};
    if (ok) {
        tally_.uploaded();
    } else {
        tally_.failed(name, error);
        event = progress::FileFailed{name, error};
    }
    reporter_.set_counts(tally_.counts());
    reporter_.report(std::move(event));
}

void UploadSession::Impl::count_refused(const std::string& name, const std::string& error) {
    tally_.hand_over(1);
    count(name, false, error);
}

void UploadSession::Impl::add_unreadable(const UploadFailure& folder) {
    summary_.unreadable_folders.push_back(folder);
    reporter_.report(progress::FolderUnreadable{folder.filename, folder.error});
}

void UploadSession::Impl::add(std::vector<RunFile> files,
                              const std::vector<UploadFailure>& unreadable) {
    const auto handed = static_cast<long long>(files.size());
    tally_.hand_over(handed);
    reporter_.set_counts(tally_.counts());
    for (const UploadFailure& folder : unreadable) add_unreadable(folder);
    if (files.empty()) {
        report(progress::NoImages{});
        said_opening_ = true;
        return;
    }
    // Decided only while no other run of this user sends to the event for this photographer.
    if (!claim_event()) {
        summary_.cancelled = true;
        return;
    }

    report(progress::CheckingUploaded{});
    std::set<std::string> already = already_uploaded_names(*queries_, request_.assignment);
    // After waiting for another run, what it stored counts even where the list lags behind.
    if (const std::optional<std::int64_t> since = std::exchange(waited_since_, std::nullopt)) {
        add_recent_stores(already, *since);
    }
    add_recorded_in_service_spelling(already);

    Handover handover =
        plan_handover(files, already,
                      HandoverRules{request_.ledger.get(), request_.assignment.event_code,
                                    request_.assignment.email,
                                    request_.rename_taken || request_.settings.rename_taken_names});
    std::vector<std::filesystem::path> sent_paths;  // those the worker count looks at
    for (std::size_t i : handover.to_send) {
        if (sent_paths.size() == WORKER_SAMPLE_SIZE) break;
        sent_paths.push_back(files[i].path);
    }
    const int workers = queue_ ? workers_ : choose_workers(sent_paths, request_.settings);
    if (!handover.to_send.empty() && !queue_) {
        try {
            start_sending(workers);
        } catch (const Failure&) {
            tally_.take_back(handed);
            reporter_.set_counts(tally_.counts());
            throw;
        }
    }

    // From here on the hand-over is the session's: its photos are kept (taken over, not copied)
    // once their lines are said.
    for (HandoverLine& line : handover.lines) reporter_.report(handover_event(std::move(line)));
    append(summary_.same_name_later, std::move(handover.same_name_later));
    append(summary_.name_taken, std::move(handover.name_taken));
    append(summary_.renamed, std::move(handover.renamed));
    tally_.skip(handover.skipped);
    reporter_.set_counts(tally_.counts());
    if (!say_opening(handover, workers)) return;

    const std::size_t first_file = [&] {
        std::lock_guard lock(work_mutex_);
        for (std::size_t i = 0; i < files.size(); ++i) {
            files_.push_back({std::move(files[i]), std::move(handover.plan[i])});
        }
        return files_.size() - files.size();
    }();
    std::vector<RunFile>().swap(files);

    reporter_.set_phase(RunPhase::Sending);
    for (const UploadFailure& refused : handover.refused) {
        count(refused.filename, false, refused.error);
    }
    if (handover.to_send.empty()) return;
    reporter_.expect_photos(static_cast<long long>(handover.to_send.size()));
    {
        std::lock_guard lock(work_mutex_);
        for (std::size_t i : handover.to_send) pending_.push_back({first_file + i, std::nullopt});
    }
    work_added_.notify_all();
    add_preparers();
}

bool UploadSession::Impl::say_opening(const Handover& handover, int workers) {
    const auto remaining = static_cast<long long>(handover.to_send.size());
    if (handover.skipped != 0) {
        report(progress::SkippingUploaded{remaining});
    }
    if (handover.to_send.empty() && handover.refused.empty()) {
        report(progress::NothingNew{});
        said_opening_ = true;
        return false;
    }
    if (!said_opening_ && request_.settings.upload_workers > MAX_UPLOAD_WORKERS) {
        reporter_.report(
            progress::WorkersCapped{request_.settings.upload_workers, MAX_UPLOAD_WORKERS});
    }
    if (remaining != 0) {
        report(progress::ScalingBanner{quality_, remaining});
        report(progress::Starting{remaining, workers});
    }
    said_opening_ = true;
    return true;
}

void UploadSession::Impl::start_sending(int workers) {
    {
        std::lock_guard lock(work_mutex_);
        queue_ = std::make_unique<PreparedQueue>(static_cast<std::size_t>(workers) + cores(),
                                                 PHOTO_BYTES_UNDER_WAY);
    }
    workers_ = workers;
    try {
        for (int i = 0; i < workers; ++i) threads_.start([this] { send_loop(); });
    } catch (const std::system_error& failure) {
        // Back as before, so that the same photos can be handed over again.
        stop_threads();
        std::lock_guard lock(work_mutex_);
        queue_.reset();
        no_more_ = false;
        throw Failure("Cannot start " + std::to_string(workers) +
                      " upload workers (UPLOAD_WORKERS): " + failure.what());
    }
}

void UploadSession::Impl::add_preparers() {
    const std::size_t wanted = std::min(cores(), pending_count() - settled_);
    if (static_cast<std::size_t>(preparers_) >= wanted) return;
    try {
        preparers_ += static_cast<int>(threads_.start_up_to(
            wanted - static_cast<std::size_t>(preparers_), [this] { prepare_loop(); }));
    } catch (const std::system_error&) {
        // The preparers already running do the work; the senders prepare what is left.
        if (preparers_ == 0) throw Failure("Cannot start the threads that prepare photos.");
    }
}

void UploadSession::Impl::say_answer_lost(const std::string& name) {
    reporter_.report(progress::StoredAnswerLost{name});
}

void UploadSession::Impl::notice(const std::string& line) {
    reporter_.report(progress::Notice{line});
}

void UploadSession::Impl::recount_as_failed(const std::string& name, const std::string& error) {
    tally_.recount_as_failed(name, error);
    reporter_.set_counts(tally_.counts());
    reporter_.report(progress::FileFailed{name, error});
}

void UploadSession::Impl::prepare_loop() {
    PreparedQueue& queue = *queue_;
    for (;;) {
        std::size_t at = 0;
        std::size_t index = 0;
        {
            std::unique_lock lock(work_mutex_);
            work_added_.wait(lock,
                             [this] { return next_to_prepare_ < pending_.size() || no_more_; });
            if (next_to_prepare_ >= pending_.size()) return;
            at = next_to_prepare_++;
            index = pending_[at].file;
        }
        const std::filesystem::path& path = file_at(index).file.path;
        std::optional<std::string>& not_arrived = pending_at(at).not_arrived;
        // A photo that lands during the run is waited for before room is kept for it.
        if (request_.arriving) not_arrived = request_.arriving->wait_for(index);
        // After giving up the photo is not sent, so it is not worth preparing. (The cancel check
        // is left to the senders and the source's thread, which are the places that ask it.)
        const bool wanted = !queue.abandoned() && !not_arrived;
        const std::uint64_t reserved = wanted ? preparation_bytes(path, context_) : 0;
        // While it waits for room, the thread's decoding memory is better spent elsewhere.
        if (!queue.reserve(reserved, release_kept_photo_memory)) return;
        QueuedPhoto photo;
        photo.index = at;
        if (wanted && !queue.abandoned()) {
            photo.photo = prepare_photo(path, context_);
            photo.prepared = true;
        }
        photo.holding = photo.photo.data.size();
        reporter_.prepared(static_cast<long long>(photo.photo.size()));
        queue.push(std::move(photo), reserved);
    }
}

void UploadSession::Impl::send_loop() {
    PreparedQueue& queue = *queue_;
    while (std::optional<PreparedQueue::Taken> taken = queue.take()) {
        QueuedPhoto& photo = taken->photo;
        const Pending& pending = pending_at(photo.index);
        const SessionFile& file = file_at(pending.file);
        const auto bytes = static_cast<long long>(photo.photo.size());
        SendOutcome outcome;
        outcome.index = photo.index;
        // A paused run starts no transfer; Cancel still ends the wait.
        const bool go_on = pending.not_arrived || !request_.pause ||
                           request_.pause->wait_while_paused([this] { return cancelled(); });
        if (pending.not_arrived) {
            outcome.kind = SendOutcome::Kind::NotArrived;
            outcome.error = *pending.not_arrived;
        } else if (!go_on || cancelled()) {
            outcome.error = "Cancelled";
        } else if (std::optional<std::string> message = queue.abandoned()) {
            outcome.error = *message;
        } else {
            reporter_.sending(file.file.display_name);
            outcome.hold_epoch = request_.service_hold->epoch();
            PhotoSend& send = photo.send;
            // The prepared photo moves with its queue entry, so it is pointed at afresh.
            send.prepared = photo.prepared ? &photo.photo : nullptr;
            send.retry_waiting = [this, name = file.file.display_name](int attempt, int attempts,
                                                                       double seconds) {
                reporter_.retry_waiting(name, attempt, attempts, seconds);
            };
            send.answer_waiting = [this, name = file.file.display_name](double seconds) {
                reporter_.answer_waiting(name, seconds);
            };
            try {
                if (send.name.empty()) {
                    send.path = file.file.path;
                    // Its own name as text (a name that is not text fails this photo alone).
                    send.name =
                        file.plan.renamed ? file.plan.name : path_text(file.file.path.filename());
                }
                const SendEnd end = upload_photo(send, context_);
                outcome.sent_name = send.name;
                if (end == SendEnd::AnswerUnsettled) {
                    outcome.kind = SendOutcome::Kind::Unsettled;
                    outcome.order = send.lost_at;
                    outcome.original_size = send.original_size;
                    outcome.original_sha256 = send.original_sha256;
                } else {
                    outcome.kind = SendOutcome::Kind::Uploaded;
                    outcome.answer_lost = end == SendEnd::StoredAnswerLost;
                    outcome.order =
                        outcome.answer_lost ? send.lost_at : run_list_.stored(send.name);
                    record_stored(send);
                }
            } catch (const TransportError& failure) {
                if (is_lost_connection(failure.kind())) {
                    outcome.kind = SendOutcome::Kind::Unreachable;
                }
                outcome.error = failure.what();
            } catch (const std::exception& failure) {
                outcome.error = failure.what();
            } catch (...) {
                outcome.error = "";
            }
            send.prepared = nullptr;
        }
        if (outcome.kind == SendOutcome::Kind::Unreachable) {
            // Back to the queue: the photo goes again when the service answers.
            reporter_.finished(file.file.display_name, 0, false);
            outcome.lost_here = queue.hold(taken->epoch);
            queue.put_back(std::move(photo));
        } else {
            reporter_.finished(file.file.display_name, bytes,
                               outcome.kind == SendOutcome::Kind::Uploaded ||
                                   outcome.kind == SendOutcome::Kind::Unsettled);
            queue.release(photo.holding);
        }
        outcomes_.push(std::move(outcome));
    }
}

bool UploadSession::Impl::ride_out_lost_connection(const std::string& error, std::uint64_t epoch) {
    switch (request_.service_hold->ride_out(reporter_, error, epoch)) {
        case ServiceWait::Back:
            queue_->open();
            return true;
        case ServiceWait::GaveUp:
            queue_->abandon(error);
            return true;
        case ServiceWait::Cancelled:
            break;
    }
    return false;
}

void UploadSession::Impl::take(SendOutcome outcome) {
    if (cancelled()) {
        summary_.cancelled = true;
        at_cancel_.push_back(std::move(outcome));
        return;
    }
    if (outcome.kind == SendOutcome::Kind::Unreachable) {
        if (outcome.lost_here && !ride_out_lost_connection(outcome.error, outcome.hold_epoch)) {
            summary_.cancelled = true;
        }
        return;
    }
    ++settled_;
    settle(outcome);
}

void UploadSession::Impl::settle(const SendOutcome& outcome) {
    const std::size_t index = pending_at(outcome.index).file;
    const RunFile& file = file_at(index).file;
    const std::string& name = file.display_name;
    if (outcome.kind == SendOutcome::Kind::NotArrived) {
        leave_quietly();
        return;
    }
    const bool uploaded = outcome.kind == SendOutcome::Kind::Uploaded;
    if (request_.arriving) request_.arriving->done_with(index);
    if (outcome.kind == SendOutcome::Kind::Unsettled) {
        // Counted once the check after the sending has read the list with the later stores.
        check_->accepted(AcceptedPhoto{.file = index,
                                       .sent_name = outcome.sent_name,
                                       .order = outcome.order,
                                       .answered = false,
                                       .original_size = outcome.original_size,
                                       .original_sha256 = outcome.original_sha256});
        return;
    }
    if (!uploaded && request_.drop_removed_photos && is_gone(file.path)) {
        drop(name);
        return;
    }
    if (outcome.answer_lost) say_answer_lost(name);
    if (uploaded) {
        check_->accepted(
            AcceptedPhoto{.file = index, .sent_name = outcome.sent_name, .order = outcome.order});
    }
    count(name, outcome.kind == SendOutcome::Kind::Uploaded, outcome.error);
}

void UploadSession::Impl::wait_until_idle() {
    while (!summary_.cancelled && settled_ < pending_count()) take(outcomes_.pop());
    let_go_of_claim();
    if (!summary_.cancelled) check_->check(summary_);
    flush_ledger(1);
}

void UploadSession::Impl::stop_threads() {
    {
        std::lock_guard lock(work_mutex_);
        no_more_ = true;
        if (queue_) queue_->close();
    }
    work_added_.notify_all();
    threads_.join();  // waits for the uploads that have started
}

UploadSummary UploadSession::Impl::finish() {
    {
        std::lock_guard lock(work_mutex_);
        no_more_ = true;
    }
    work_added_.notify_all();
    while (!summary_.cancelled && settled_ < pending_count()) take(outcomes_.pop());
    stop_threads();
    if (summary_.cancelled) {
        // The photos under way when the run was cancelled have ended now: what each did counts,
        // so that the report says what the service holds. Those stopped or never started do not.
        for (SendOutcome& outcome : outcomes_.take_all()) at_cancel_.push_back(std::move(outcome));
        for (const SendOutcome& outcome : at_cancel_) {
            const bool stopped =
                outcome.kind == SendOutcome::Kind::Unreachable ||
                outcome.kind == SendOutcome::Kind::NotArrived ||
                (outcome.kind == SendOutcome::Kind::Failed && outcome.error == CANCELLED_MESSAGE);
            if (!stopped) settle(outcome);
        }
    }
    let_go_of_claim();
    if (!summary_.cancelled) check_->check(summary_);
    flush_ledger(1);
    summary_.held_times = request_.service_hold->times();
    summary_.held_seconds = request_.service_hold->seconds();
    tally_.fill(summary_);
    summary_.elapsed_seconds = reporter_.elapsed();
    reporter_.set_phase(RunPhase::Finished);
    reporter_.status();
    return summary_;
}

UploadSession::UploadSession(std::string folder, UploadRunRequest request)
    : impl_(std::make_unique<Impl>(std::move(folder), std::move(request))) {}

UploadSession::~UploadSession() = default;

void UploadSession::add(std::vector<RunFile> files, const std::vector<UploadFailure>& unreadable) {
    impl_->add(std::move(files), unreadable);
}

void UploadSession::count_refused(const std::string& name, const std::string& error) {
    impl_->count_refused(name, error);
}

void UploadSession::add_unreadable(const UploadFailure& folder) {
    impl_->add_unreadable(folder);
}

void UploadSession::wait_until_idle() {
    impl_->wait_until_idle();
}

UploadSummary UploadSession::finish() {
    return impl_->finish();
}

RunCounts UploadSession::counts() const {
    return impl_->counts();
}

RunReporter& UploadSession::reporter() {
    return impl_->reporter();
}

}  // namespace lumora
