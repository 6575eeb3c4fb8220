#include "core/upload/upload_session.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>

#include "core/common/errors.h"
#include "core/net/query_connection.h"
#include "core/net/service.h"
#include "core/upload/arriving_files.h"
#include "core/upload/event_claim.h"
#include "core/upload/handover_lines.h"
#include "core/upload/plan_handover.h"
#include "core/upload/run_counter.h"
#include "core/upload/run_list.h"
#include "core/upload/run_pace.h"
#include "core/upload/run_reporter.h"
#include "core/upload/service_hold.h"
#include "core/upload/session_ledger.h"
#include "core/upload/session_workers.h"
#include "core/upload/store_check.h"
#include "core/upload/upload_file.h"
#include "core/upload/upload_folder.h"
#include "core/upload/upload_service.h"

namespace lumora {
namespace {

// Whether the file is no longer there (asked only after it failed).
bool is_gone(const std::filesystem::path& path) {
    std::error_code error;
    return !std::filesystem::exists(path, error) && !error;
}

// At the end of a hand-over the records still queued get a few more short waits for the ledger
// (so that the next run to claim the event finds them), about half a second at most: a lock held
// longer than that is not let go soon, and the run costs no more time for it.
constexpr std::size_t MOST_LEDGER_WAITS = 5;

UploadSummary initial_summary(const Assignment& assignment, const std::string& folder) {
    UploadSummary summary = assignment_summary(assignment);
    summary.folder = folder;
    return summary;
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
          reporter_(request_.reporter
                        ? *request_.reporter
                        : own_reporter_.emplace(request_.progress, request_.clock, request_.pause)),
          summary_(initial_summary(request_.assignment, folder)),
          queries_(request_.queries ? request_.queries
                                    : std::make_shared<QueryConnection>(request_.settings)),
          service_(request_.service ? request_.service
                                    : wire_service(queries_, request_.assignment.event_code,
                                                   request_.assignment.email)) {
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
        check_.emplace(check_seams());
        workers_.emplace(SessionWorkersSeams{
            &context_, &reporter_, &run_list_, request_.arriving, request_.pause,
            request_.service_hold, [this] { return cancelled(); },
            [this](PhotoSend& send) { return service_->send(send, context_); },
            [this](const PhotoSend& send) { ledger_.record_stored(send); }});
    }

    ~Impl() { workers_->stop(); }

    void add(RunFiles files, const std::vector<UploadFailure>& unreadable);
    void count_refused(const std::string& name, const std::string& error) {
        counter_.refused(name, error);
    }
    void add_unreadable(const UploadFailure& folder);
    void wait_until_idle();
    bool take_ended(double seconds);
    UploadSummary finish();

    RunCounts counts() const { return counter_.tally().counts(); }
    RunReporter& reporter() { return reporter_; }
    bool opened() const { return lines_.opened(); }

  private:
    // What the check after the sending asks of the run.
    StoreCheckSeams check_seams();
    bool cancelled() const { return request_.cancel_check && request_.cancel_check(); }
    // Every photo handed over has ended: the claim goes, the stores are checked against the
    // service and the ledger written.
    void end_hand_overs();
    // Takes the ends of the photos queued so far (until Cancel).
    void take_every_end();
    // Takes one sender's outcome: counts it, or rides out the lost connection it found.
    void take(SendOutcome outcome);
    // Counts one photo's outcome (removed, uploaded or failed).
    void settle(const SendOutcome& outcome);
    // The same for a photo that was there to be sent; its file is still there.
    void settle_arrived(const SendOutcome& outcome, std::size_t index);
    void notice(const std::string& line);
    // A photo whose answer was lost is stored after all.
    void say_answer_lost(const std::string& name);
    // Lets a waiting run go on once this run's photos have ended and are recorded (as far as the
    // ledger can be had).
    void let_go_of_claim();
    // Holds the run until the service answers; false when the run is to stop (cancelled).
    bool ride_out_lost_connection(const std::string& error, std::uint64_t epoch);

    UploadRunRequest request_;
    std::unique_ptr<ServiceHold> own_hold_;  // when the source shares none
    const SizeLimit& quality_;
    std::optional<RunReporter> own_reporter_;  // when the source hands none
    RunReporter& reporter_;
    UploadSummary summary_;
    // The names before the uploads, the lookups of lost answers and the check after them.
    std::shared_ptr<QueryConnection> queries_;
    std::shared_ptr<UploadService> service_;
    UploadContext context_;
    RunCounter counter_{reporter_};
    HandoverLines lines_{reporter_, quality_, request_.settings.upload_workers};

    // The source's thread only.
    std::size_t settled_ = 0;
    bool unchecked_ = false;  // a hand-over since the last check when idle
    std::deque<SendOutcome> at_cancel_;
    // The service's list as the senders read it after lost answers.
    RunList run_list_{[this] { return service_->names(NamesPolicy::ListOrValidation); }};
    std::optional<StoreCheck> check_;  // the source's thread only
    std::shared_ptr<const DecidedNames> decided_names_ = request_.decided_names;
    std::shared_ptr<const std::set<std::string>> names_asked_ = request_.names_asked;
    std::optional<SessionWorkers> workers_;
    SessionLedger ledger_{request_.ledger, request_.assignment.event_code,
                          request_.assignment.email,
                          [this](const std::string& line) { notice(line); }};
    EventClaim claim_{request_.claims_folder, request_.assignment.event_code,
                      request_.assignment.email, request_.holder,
                      EventClaim::Seams{[this](const std::string& line) { notice(line); },
                                        [this] { return cancelled(); },
                                        request_.sleep ? request_.sleep : SleepFn(real_sleep)}};
};

StoreCheckSeams UploadSession::Impl::check_seams() {
    StoreCheckSeams seams;
    seams.file = [this](std::size_t index) { return workers_->file(index); };
    seams.listing = [this] { return service_->names(NamesPolicy::ListOnly); };
    seams.notice = [this](const std::string& line) { notice(line); };
    seams.count = [this](const std::string& name, bool ok, const std::string& error) {
        counter_.ended(name, ok, error);
    };
    seams.recount_as_failed = [this](const std::string& name, const std::string& error) {
        counter_.recount_as_failed(name, error);
    };
    seams.answer_lost = [this](const std::string& name) { say_answer_lost(name); };
    seams.record_stored = [this](const PhotoSend& send) { ledger_.record_stored(send); };
    seams.send = [this](PhotoSend& send) { return service_->send(send, context_); };
    seams.stored = [this](const std::string& name) { return run_list_.stored(name); };
    seams.arriving = request_.arriving;
    seams.sleep = context_.sleep;
    seams.cancel = context_.cancel;
    seams.upload_retries = request_.settings.upload_retries;
    return seams;
}

void UploadSession::Impl::let_go_of_claim() {
    // The photos have ended: once their records are written, a waiting run may decide its own
    // while this one checks its uploads against the service (which may take a while when the
    // list lags; a photo sent again then goes under its own recorded name).
    summary_.unrecorded = ledger_.flush(MOST_LEDGER_WAITS);
    claim_.let_go();
}

void UploadSession::Impl::add_unreadable(const UploadFailure& folder) {
    summary_.unreadable_folders.push_back(folder);
    reporter_.report(progress::FolderUnreadable{folder.filename, folder.error});
}

void UploadSession::Impl::add(RunFiles files, const std::vector<UploadFailure>& unreadable) {
    const auto handed = static_cast<long long>(files.size());
    counter_.hand_over(handed);
    for (const UploadFailure& folder : unreadable) add_unreadable(folder);
    if (files.empty()) {
        lines_.no_photos();
        return;
    }
    // Decided only while no other run of this user sends to the event for this photographer.
    if (!claim_.take()) {
        summary_.cancelled = true;
        return;
    }
    unchecked_ = true;

    // The names the source asked for are for the first hand-over only, and only when no other
    // run has sent since they were asked (this one waited for it): then they are asked again.
    const std::optional<std::int64_t> since = claim_.take_waited_since();
    const std::shared_ptr<const std::set<std::string>> asked = std::exchange(names_asked_, nullptr);
    if (!asked) lines_.checking();
    std::set<std::string> already =
        asked && !since ? *asked : *service_->names(NamesPolicy::NeverFails);
    already.insert(request_.assignment.uploaded_names.begin(),
                   request_.assignment.uploaded_names.end());
    // After waiting for another run, what it stored counts even where the list lags behind.
    if (since) ledger_.add_recent_stores(already, *since);
    ledger_.add_recorded_in_service_spelling(already);

    // The names decided before the run are for its first hand-over only.
    const std::shared_ptr<const DecidedNames> decided = std::exchange(decided_names_, nullptr);
    Handover handover =
        plan_handover(files, already,
                      HandoverRules{request_.ledger.get(), request_.assignment.event_code,
                                    request_.assignment.email,
                                    request_.rename_taken || request_.settings.rename_taken_names},
                      decided.get());
    std::vector<std::filesystem::path> sent_paths;  // those the worker count looks at
    for (std::size_t i : handover.to_send) {
        if (sent_paths.size() == WORKER_SAMPLE_SIZE) break;
        sent_paths.push_back(files.path(i));
    }
    const bool sending = workers_->sending();
    const int workers =
        sending ? workers_->workers() : choose_workers(sent_paths, request_.settings);
    if (!handover.to_send.empty() && !sending) {
        try {
            workers_->start_sending(workers);
        } catch (const Failure&) {
            counter_.take_back(handed);
            throw;
        }
    }

    // From here on the hand-over is the session's: its photos are kept (taken over, not copied)
    // once their lines are said.
    lines_.photo_lines(handover);
    append(summary_.same_name_later, std::move(handover.same_name_later));
    append(summary_.name_taken, std::move(handover.name_taken));
    append(summary_.renamed, std::move(handover.renamed));
    counter_.skip(handover.skipped);
    if (!lines_.opening(handover, workers)) return;

    const std::size_t first_file = workers_->keep(files, handover.new_names);

    reporter_.set_phase(RunPhase::Sending);
    for (const UploadFailure& refused : handover.refused) {
        counter_.ended(refused.filename, false, refused.error);
    }
    if (handover.to_send.empty()) return;
    reporter_.expect_photos(static_cast<long long>(handover.to_send.size()));
    for (std::size_t& place : handover.to_send) place += first_file;
    workers_->send(handover.to_send, settled_);
}

void UploadSession::Impl::say_answer_lost(const std::string& name) {
    reporter_.report(progress::StoredAnswerLost{name});
}

void UploadSession::Impl::notice(const std::string& line) {
    reporter_.report(progress::Notice{line});
}

bool UploadSession::Impl::ride_out_lost_connection(const std::string& error, std::uint64_t epoch) {
    switch (request_.service_hold->ride_out(reporter_, error, epoch)) {
        case ServiceWait::Back:
            workers_->queue().open();
            return true;
        case ServiceWait::GaveUp:
            workers_->queue().abandon(error);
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
    const std::size_t index = workers_->file_sent_at(outcome.index);
    if (outcome.kind == SendOutcome::Kind::NotArrived) {
        counter_.take_back(1);
        return;
    }
    settle_arrived(outcome, index);
    // Its file goes once its line is said, so that a download that waited for the room it frees
    // is never told before it.
    if (request_.arriving) request_.arriving->done_with(index);
}

void UploadSession::Impl::settle_arrived(const SendOutcome& outcome, std::size_t index) {
    const RunFile file = workers_->file(index);
    const std::string& name = file.display_name;
    const bool uploaded = outcome.kind == SendOutcome::Kind::Uploaded;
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
        counter_.removed(name);
        return;
    }
    if (outcome.answer_lost) say_answer_lost(name);
    if (uploaded) {
        check_->accepted(
            AcceptedPhoto{.file = index, .sent_name = outcome.sent_name, .order = outcome.order});
    }
    counter_.ended(name, outcome.kind == SendOutcome::Kind::Uploaded, outcome.error);
}

void UploadSession::Impl::take_every_end() {
    while (!summary_.cancelled && settled_ < workers_->queued()) take(workers_->next_ended());
}

bool UploadSession::Impl::take_ended(double seconds) {
    for (bool first = true; !summary_.cancelled && settled_ < workers_->queued(); first = false) {
        std::optional<SendOutcome> outcome = workers_->next_ended_within(first ? seconds : 0);
        if (!outcome) return false;
        take(std::move(*outcome));
    }
    if (unchecked_) end_hand_overs();
    return true;
}

void UploadSession::Impl::wait_until_idle() {
    take_every_end();
    end_hand_overs();
}

void UploadSession::Impl::end_hand_overs() {
    unchecked_ = false;
    let_go_of_claim();
    if (!summary_.cancelled) check_->check(summary_);
    summary_.unrecorded = ledger_.flush(1);
}

UploadSummary UploadSession::Impl::finish() {
    workers_->no_more();
    take_every_end();
    workers_->stop();
    if (summary_.cancelled) {
        // The photos under way when the run was cancelled have ended now: what each did counts,
        // so that the report says what the service holds. Those stopped or never started do not.
        for (SendOutcome& outcome : workers_->take_all()) at_cancel_.push_back(std::move(outcome));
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
    summary_.unrecorded = ledger_.flush(1);
    summary_.held_times = request_.service_hold->times();
    summary_.held_seconds = request_.service_hold->seconds();
    counter_.tally().fill(summary_);
    summary_.elapsed_seconds = reporter_.elapsed();
    reporter_.set_phase(RunPhase::Finished);
    reporter_.status();
    return summary_;
}

UploadSession::UploadSession(std::string folder, UploadRunRequest request)
    : impl_(std::make_unique<Impl>(std::move(folder), std::move(request))) {}

UploadSession::~UploadSession() = default;

void UploadSession::add(RunFiles files, const std::vector<UploadFailure>& unreadable) {
    // A later hand-over says no opening line and its photos may not start (a paused run), so
    // the figures it changed are told outright: the status shows the photos it added.
    const bool later = impl_->opened() && !files.empty();
    impl_->add(std::move(files), unreadable);
    if (later) impl_->reporter().status();
}

void UploadSession::add(const std::vector<RunFile>& files,
                        const std::vector<UploadFailure>& unreadable) {
    add(RunFiles(files), unreadable);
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

bool UploadSession::take_ended(double seconds) {
    return impl_->take_ended(seconds);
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
