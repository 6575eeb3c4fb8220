#include "core/upload/upload_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "core/common/errors.h"
#include "core/common/path_text.h"
#include "core/net/http.h"
#include "core/net/service.h"
#include "core/photo/thread_memory.h"
#include "core/upload/arriving_files.h"
#include "core/upload/name_collisions.h"
#include "core/upload/name_plan.h"
#include "core/upload/prepared_queue.h"
#include "core/upload/run_reporter.h"
#include "core/upload/service_wait.h"
#include "core/upload/upload_file.h"
#include "core/upload/upload_folder.h"
#include "core/upload/upload_ledger.h"

namespace lumora {
namespace {

std::string unlisted_text(const std::string& name) {
    return "The service accepted " + name + " but does not list it";
}

// Whether the file is no longer there (asked only after it failed).
bool is_gone(const std::filesystem::path& path) {
    std::error_code error;
    return !std::filesystem::exists(path, error) && !error;
}

// What a sender hands back to the run for one photo.
struct SendOutcome {
    // NotArrived: its file never landed (the source counted it).
    enum class Kind { Uploaded, Failed, Unreachable, NotArrived };
    Kind kind = Kind::Failed;
    std::size_t index = 0;
    std::string error;
    bool lost_here = false;    // Unreachable: this photo's failure closed the gate
    bool answer_lost = false;  // Uploaded: found on the service after its answer was lost
    std::string sent_name;     // Uploaded: the base name it went under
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

// Threads that are joined however the run ends.
class ThreadGroup {
  public:
    ThreadGroup() = default;
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;
    ~ThreadGroup() { join(); }
    template <typename Work>
    void start(Work work) {
        threads_.emplace_back(std::move(work));
    }
    void join() {
        for (std::thread& thread : threads_) {
            if (thread.joinable()) thread.join();
        }
        threads_.clear();
    }

  private:
    std::vector<std::thread> threads_;
};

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

int preparing_threads(std::size_t photos) {
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    return static_cast<int>(std::min<std::size_t>(cores, photos));
}

ProgressRecord event_record(ProgressEvent event) {
    ProgressRecord record;
    record.event = event;
    return record;
}

UploadSummary initial_summary(const Assignment& assignment, const std::string& folder,
                              std::size_t files) {
    UploadSummary summary = assignment_summary(assignment);
    summary.folder = folder;
    summary.total_files = static_cast<long long>(files);
    return summary;
}

// The run itself: the task thread counts and reports; preparers and senders do the work.
class UploadRunner {
  public:
    UploadRunner(const std::vector<RunFile>& files, const std::string& folder,
                 const UploadRunRequest& request, const std::vector<UploadFailure>& unreadable)
        : files_(files),
          unreadable_(unreadable),
          request_(request),
          reporter_(request.progress, request.clock, request.pause),
          summary_(initial_summary(request.assignment, folder, files.size())) {}

    UploadSummary run();

  private:
    bool cancelled() const { return request_.cancel_check && request_.cancel_check(); }
    void report(ProgressEvent event) { reporter_.report(event_record(event)); }
    void count(const std::string& name, bool ok, const std::string& error);
    // Counts one photo's outcome (removed, uploaded or failed).
    void settle(const SendOutcome& outcome, const std::vector<std::size_t>& pending);
    // Takes a photo that was removed during the run out of it.
    void drop(const std::string& name);
    // Takes a photo out of the run's counts without a line (its source has said why).
    void leave_quietly();
    // After the sending: asks the service for its names once and sends again, once, every
    // uploaded photo it does not list; one still missing then counts as failed.
    void check_against_service();
    // The names the service lists now; none (said in the log) when it cannot tell.
    std::optional<std::set<std::string>> service_listing();
    void notice(const std::string& line);
    // A photo counted uploaded that turned out not to be stored.
    void recount_as_failed(const std::string& name, const std::string& error);
    // Keeps a stored photo in the ledger; a ledger that cannot be written costs no photo.
    void record_stored(const PhotoSend& send);
    void send_all(const std::vector<std::size_t>& pending, int workers);
    void prepare_loop(const std::vector<std::size_t>& pending, std::atomic<std::size_t>& next,
                      PreparedQueue& queue);
    void send_loop(const std::vector<std::size_t>& pending, PreparedQueue& queue,
                   OutcomeQueue& outcomes);
    // Holds the run until the service answers; false when the run is to stop (cancelled).
    bool ride_out_lost_connection(const std::string& error, PreparedQueue& queue);
    UploadSummary finish();

    const std::vector<RunFile>& files_;
    const std::vector<UploadFailure>& unreadable_;
    const UploadRunRequest& request_;
    RunReporter reporter_;
    UploadSummary summary_;
    UploadContext context_;
    RunCounts counts_;
    std::vector<PlannedName> plan_;
    // The photos counted uploaded: the file, and the name it went under.
    struct Accepted {
        std::size_t index;
        std::string sent_name;
    };
    std::vector<Accepted> accepted_;
    std::once_flag ledger_warned_;
    // By pending position: why the photo never landed (arriving photos only); written by its
    // preparer before the photo enters the queue.
    std::vector<std::optional<std::string>> not_arrived_;
};

void UploadRunner::record_stored(const PhotoSend& send) {
    if (!request_.ledger || send.original_sha256.empty()) return;
    try {
        request_.ledger->record(LedgerEntry{request_.assignment.event_code, wire_name(send.name),
                                            send.original_size, send.original_sha256, unix_now()});
    } catch (const std::exception& failure) {
        std::call_once(ledger_warned_, [&] {
            ProgressRecord record = event_record(ProgressEvent::Notice);
            record.error = std::string(
                               "The upload ledger cannot be written, so photos of this "
                               "run are not remembered on this computer: ") +
                           failure.what();
            reporter_.report(std::move(record));
        });
    }
}

void UploadRunner::leave_quietly() {
    --counts_.total;
    --summary_.total_files;
    reporter_.set_counts(counts_);
}

void UploadRunner::drop(const std::string& name) {
    leave_quietly();
    ProgressRecord record = event_record(ProgressEvent::RemovedBeforeSent);
    record.file = name;
    reporter_.report(std::move(record));
}

void UploadRunner::count(const std::string& name, bool ok, const std::string& error) {
    ++counts_.done;
    ProgressRecord record;
    record.file = name;
    if (ok) {
        ++counts_.uploaded;
        record.event = ProgressEvent::FileUploaded;
    } else {
        ++counts_.failed;
        summary_.failures.push_back(UploadFailure{name, error.empty() ? "Failed" : error});
        record.event = ProgressEvent::FileFailed;
        record.error = error;
    }
    reporter_.set_counts(counts_);
    reporter_.report(std::move(record));
}

UploadSummary UploadRunner::finish() {
    summary_.uploaded = counts_.uploaded;
    summary_.failed = counts_.failed;
    summary_.skipped = counts_.skipped;
    summary_.elapsed_seconds = reporter_.elapsed();
    reporter_.set_phase(RunPhase::Finished);
    reporter_.status();
    return summary_;
}

UploadSummary UploadRunner::run() {
    const SizeLimit& quality = request_.assignment.required_quality();
    if (request_.arriving) request_.arriving->joined(reporter_);
    counts_.total = summary_.total_files;
    reporter_.set_counts(counts_);
    for (const UploadFailure& folder : unreadable_) {
        summary_.unreadable_folders.push_back(folder);
        ProgressRecord record = event_record(ProgressEvent::FolderUnreadable);
        record.file = folder.filename;
        record.error = folder.error;
        reporter_.report(std::move(record));
    }
    if (files_.empty()) {
        report(ProgressEvent::NoImages);
        return finish();
    }

    std::vector<std::filesystem::path> paths;
    paths.reserve(files_.size());
    for (const RunFile& file : files_) paths.push_back(file.path);

    report(ProgressEvent::CheckingUploaded);
    std::set<std::string> already = already_uploaded_names(request_.settings, request_.assignment);

    // The service keeps one photo per name (compared exactly, case-sensitive): a later photo of
    // a name is never sent under it, and a name it has is skipped unless it holds another photo.
    plan_ = plan_names(
        paths, NamePlanSources{&already, request_.ledger.get(), request_.assignment.event_code,
                               request_.rename_taken || request_.settings.rename_taken_names});
    std::vector<std::pair<std::string, std::string>> refused;  // (display name, error)
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const PlannedName& planned = plan_[i];
        const std::string& name = files_[i].display_name;
        ProgressRecord record;
        record.file = name;
        switch (planned.decision) {
            case NameDecision::Skip:
                ++counts_.skipped;
                continue;
            case NameDecision::SameNameInRun:
                refused.emplace_back(
                    name, name_collision_error(files_[planned.first].display_name, name));
                summary_.same_name_later.push_back(name);
                record.event = ProgressEvent::NameCollision;
                record.other_file = files_[planned.first].display_name;
                break;
            case NameDecision::TakenByOther:
                refused.emplace_back(name, name_taken_error(planned.name));
                summary_.name_taken.push_back(name);
                record.event = ProgressEvent::NameTaken;
                record.other_file = planned.name;
                break;
            case NameDecision::Send:
                pending.push_back(i);
                if (!planned.renamed) continue;
                record.event = ProgressEvent::Renamed;
                record.other_file = planned.name;
                record.error = planned.renamed_from == NameDecision::TakenByOther
                                   ? "the event holds a different photo of that name."
                                   : files_[planned.first].display_name + " has that name.";
                break;
        }
        reporter_.report(std::move(record));
    }
    counts_.done = counts_.skipped;
    reporter_.set_counts(counts_);
    const long long remaining = static_cast<long long>(pending.size());
    if (counts_.skipped != 0) {
        ProgressRecord record = event_record(ProgressEvent::SkippingUploaded);
        record.pending = remaining;
        reporter_.report(std::move(record));
    }
    if (pending.empty() && refused.empty()) {
        report(ProgressEvent::NothingNew);
        return finish();
    }

    std::vector<std::filesystem::path> pending_paths;
    for (std::size_t i : pending) pending_paths.push_back(paths[i]);
    const int workers = choose_workers(pending_paths, request_.settings);
    if (request_.settings.upload_workers > MAX_UPLOAD_WORKERS) {
        ProgressRecord record = event_record(ProgressEvent::WorkersCapped);
        record.configured_workers = request_.settings.upload_workers;
        record.workers = MAX_UPLOAD_WORKERS;
        reporter_.report(std::move(record));
    }
    if (!pending.empty()) {
        ProgressRecord banner = event_record(ProgressEvent::ScalingBanner);
        banner.quality = &quality;
        banner.pending = remaining;
        reporter_.report(std::move(banner));
        ProgressRecord starting = event_record(ProgressEvent::Starting);
        starting.pending = remaining;
        starting.workers = workers;
        reporter_.report(std::move(starting));
    }

    reporter_.set_phase(RunPhase::Sending);
    for (const auto& [name, error] : refused) count(name, false, error);

    context_ =
        UploadContext{request_.assignment.event_code,
                      request_.assignment.email,
                      &quality,
                      [this](const ProgressRecord& record) { reporter_.report(record); },
                      request_.settings,
                      request_.sleep ? request_.sleep : SleepFn(real_sleep),
                      request_.cancel_check ? CancelFn([this] { return cancelled(); }) : CancelFn(),
                      request_.timeout_override_seconds,
                      request_.ledger != nullptr};
    if (!pending.empty()) send_all(pending, workers);
    if (!summary_.cancelled && !accepted_.empty()) check_against_service();
    return finish();
}

std::optional<std::set<std::string>> UploadRunner::service_listing() {
    try {
        if (std::optional<std::set<std::string>> listed = endpoint_uploaded_filenames(
                request_.settings, request_.assignment.event_code, request_.assignment.email)) {
            return listed;
        }
        notice(
            "The uploads of this run could not be checked against the service: it does not list "
            "the uploaded photos.");
    } catch (const std::exception& failure) {
        notice(std::string("The uploads of this run could not be checked against the service: ") +
               failure.what());
    }
    return std::nullopt;
}

void UploadRunner::check_against_service() {
    const std::optional<std::set<std::string>> listed = service_listing();
    if (!listed) return;
    std::vector<const Accepted*> unlisted;
    for (const Accepted& accepted : accepted_) {
        if (!is_uploaded_name(*listed, accepted.sent_name)) unlisted.push_back(&accepted);
    }
    if (unlisted.empty()) return;

    // Each goes once more, under the same rules as the first time (a lost answer is checked).
    std::vector<const Accepted*> resent;
    for (const Accepted* accepted : unlisted) {
        const std::string& name = files_[accepted->index].display_name;
        notice(unlisted_text(name) + "; it is sent once more.");
        PhotoSend send;
        send.path = files_[accepted->index].path;
        send.name = accepted->sent_name;
        try {
            upload_photo(send, context_);
            record_stored(send);
            resent.push_back(accepted);
        } catch (const Cancelled&) {
            summary_.cancelled = true;
            return;
        } catch (const std::exception& failure) {
            recount_as_failed(name, failure.what());
        }
    }
    if (resent.empty()) return;
    const std::optional<std::set<std::string>> again = service_listing();
    if (!again) return;
    for (const Accepted* accepted : resent) {
        if (is_uploaded_name(*again, accepted->sent_name)) continue;
        const std::string& name = files_[accepted->index].display_name;
        recount_as_failed(name, unlisted_text(name));
    }
}

void UploadRunner::notice(const std::string& line) {
    ProgressRecord record = event_record(ProgressEvent::Notice);
    record.error = line;
    reporter_.report(std::move(record));
}

void UploadRunner::recount_as_failed(const std::string& name, const std::string& error) {
    --counts_.uploaded;
    ++counts_.failed;
    summary_.failures.push_back(UploadFailure{name, error});
    reporter_.set_counts(counts_);
    ProgressRecord record = event_record(ProgressEvent::FileFailed);
    record.file = name;
    record.error = error;
    reporter_.report(std::move(record));
}

void UploadRunner::prepare_loop(const std::vector<std::size_t>& pending,
                                std::atomic<std::size_t>& next, PreparedQueue& queue) {
    for (;;) {
        const std::size_t at = next.fetch_add(1);
        if (at >= pending.size()) return;
        const std::filesystem::path& path = files_[pending[at]].path;
        // A photo that lands during the run is waited for before room is kept for it.
        if (request_.arriving) not_arrived_[at] = request_.arriving->wait_for(pending[at]);
        // After giving up the photo is not sent, so it is not worth preparing. (The cancel check
        // is left to the senders and the task thread, which are the places that ask it.)
        const bool wanted = !queue.abandoned() && !not_arrived_[at];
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

void UploadRunner::send_loop(const std::vector<std::size_t>& pending, PreparedQueue& queue,
                             OutcomeQueue& outcomes) {
    while (std::optional<PreparedQueue::Taken> taken = queue.take()) {
        QueuedPhoto& photo = taken->photo;
        const RunFile& file = files_[pending[photo.index]];
        const auto bytes = static_cast<long long>(photo.photo.size());
        SendOutcome outcome;
        outcome.index = photo.index;
        // A paused run starts no transfer; Cancel still ends the wait.
        const bool go_on = not_arrived_[photo.index] || !request_.pause ||
                           request_.pause->wait_while_paused([this] { return cancelled(); });
        if (not_arrived_[photo.index]) {
            outcome.kind = SendOutcome::Kind::NotArrived;
            outcome.error = *not_arrived_[photo.index];
        } else if (!go_on || cancelled()) {
            outcome.error = "Cancelled";
        } else if (std::optional<std::string> message = queue.abandoned()) {
            outcome.error = *message;
        } else {
            reporter_.sending(file.display_name);
            PhotoSend& send = photo.send;
            // The prepared photo moves with its queue entry, so it is pointed at afresh.
            send.prepared = photo.prepared ? &photo.photo : nullptr;
            send.retry_waiting = [this, name = file.display_name](int attempt, int attempts,
                                                                  double seconds) {
                reporter_.retry_waiting(name, attempt, attempts, seconds);
            };
            try {
                if (send.name.empty()) {
                    const PlannedName& planned = plan_[pending[photo.index]];
                    send.path = file.path;
                    // Its own name as text (a name that is not text fails this photo alone).
                    send.name = planned.renamed ? planned.name : path_text(file.path.filename());
                }
                const SendEnd end = upload_photo(send, context_);
                outcome.kind = SendOutcome::Kind::Uploaded;
                outcome.sent_name = send.name;
                outcome.answer_lost = end == SendEnd::StoredAnswerLost;
                record_stored(send);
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
            reporter_.finished(file.display_name, 0, false);
            outcome.lost_here = queue.hold(taken->epoch);
            queue.put_back(std::move(photo));
        } else {
            reporter_.finished(file.display_name, bytes,
                               outcome.kind == SendOutcome::Kind::Uploaded);
            queue.release(photo.holding);
        }
        outcomes.push(std::move(outcome));
    }
}

bool UploadRunner::ride_out_lost_connection(const std::string& error, PreparedQueue& queue) {
    ProgressRecord lost = event_record(ProgressEvent::ConnectionLost);
    lost.error = error;
    reporter_.set_connection(ConnectionState::Lost);
    reporter_.report(std::move(lost));

    ServiceWaitSeams seams;
    seams.clock = request_.clock ? request_.clock : ClockFn(steady_seconds);
    seams.sleep = request_.sleep ? request_.sleep : SleepFn(real_sleep);
    seams.cancelled = [this] { return cancelled(); };
    seams.service_answers = [this] {
        try {
            check_api_health(request_.settings);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    seams.countdown = [this](double retry_in) {
        reporter_.set_connection(ConnectionState::Lost, retry_in);
        reporter_.status();
    };
    const double lost_at = seams.clock();
    const ServiceWait outcome = wait_for_service(seams, lost_at);
    ++summary_.held_times;
    summary_.held_seconds += std::max(0.0, seams.clock() - lost_at);
    reporter_.set_connection(ConnectionState::Connected);
    switch (outcome) {
        case ServiceWait::Back:
            report(ProgressEvent::ConnectionBack);
            queue.open();
            return true;
        case ServiceWait::GaveUp:
            queue.abandon(error);
            return true;
        case ServiceWait::Cancelled:
            break;
    }
    return false;
}

void UploadRunner::send_all(const std::vector<std::size_t>& pending, int workers) {
    const int preparers = preparing_threads(pending.size());
    PreparedQueue queue(static_cast<std::size_t>(workers + preparers), PHOTO_BYTES_UNDER_WAY);
    OutcomeQueue outcomes;
    std::atomic<std::size_t> next{0};
    not_arrived_.assign(pending.size(), std::nullopt);
    reporter_.expect_photos(static_cast<long long>(pending.size()));

    ThreadGroup threads;
    try {
        for (int i = 0; i < preparers; ++i) {
            threads.start([&] { prepare_loop(pending, next, queue); });
        }
        for (int i = 0; i < workers; ++i) {
            threads.start([&] { send_loop(pending, queue, outcomes); });
        }
    } catch (const std::system_error& failure) {
        queue.close();
        threads.join();
        throw Failure("Cannot start " + std::to_string(workers) +
                      " upload workers (UPLOAD_WORKERS): " + failure.what());
    }

    // A failure of the run itself (a progress sink that throws) must not leave the workers
    // waiting on the queue for ever: they are let go before the failure travels on.
    struct CloseOnFailure {
        PreparedQueue& queue;
        ThreadGroup& threads;
        ~CloseOnFailure() {
            if (std::uncaught_exceptions() == 0) return;
            queue.close();
            threads.join();
        }
    } close_on_failure{queue, threads};

    std::size_t settled = 0;
    std::deque<SendOutcome> at_cancel;
    while (settled < pending.size()) {
        SendOutcome outcome = outcomes.pop();
        if (cancelled()) {
            summary_.cancelled = true;
            at_cancel.push_back(std::move(outcome));
            break;
        }
        if (outcome.kind == SendOutcome::Kind::Unreachable) {
            if (outcome.lost_here && !ride_out_lost_connection(outcome.error, queue)) {
                summary_.cancelled = true;
                break;
            }
            continue;
        }
        ++settled;
        settle(outcome, pending);
    }
    queue.close();
    threads.join();  // waits for the uploads that have started
    if (!summary_.cancelled) return;
    // The photos under way when the run was cancelled have ended now: what each did counts, so
    // that the report says what the service holds. Those stopped or never started do not.
    for (SendOutcome& outcome : outcomes.take_all()) at_cancel.push_back(std::move(outcome));
    for (const SendOutcome& outcome : at_cancel) {
        const bool stopped =
            outcome.kind == SendOutcome::Kind::Unreachable ||
            outcome.kind == SendOutcome::Kind::NotArrived ||
            (outcome.kind == SendOutcome::Kind::Failed && outcome.error == CANCELLED_MESSAGE);
        if (!stopped) settle(outcome, pending);
    }
}

void UploadRunner::settle(const SendOutcome& outcome, const std::vector<std::size_t>& pending) {
    const RunFile& file = files_[pending[outcome.index]];
    const std::string& name = file.display_name;
    if (outcome.kind == SendOutcome::Kind::NotArrived) {
        leave_quietly();
        return;
    }
    if (request_.arriving) request_.arriving->done_with(pending[outcome.index]);
    if (outcome.kind != SendOutcome::Kind::Uploaded && request_.drop_removed_photos &&
        is_gone(file.path)) {
        drop(name);
        return;
    }
    if (outcome.answer_lost) {
        ProgressRecord record = event_record(ProgressEvent::StoredAnswerLost);
        record.file = name;
        reporter_.report(std::move(record));
    }
    if (outcome.kind == SendOutcome::Kind::Uploaded) {
        accepted_.push_back({pending[outcome.index], outcome.sent_name});
    }
    count(name, outcome.kind == SendOutcome::Kind::Uploaded, outcome.error);
}

}  // namespace

UploadSummary run_upload(const std::vector<RunFile>& files, const std::string& folder,
                         const UploadRunRequest& request,
                         const std::vector<UploadFailure>& unreadable) {
    UploadRunner runner(files, folder, request, unreadable);
    return runner.run();
}

}  // namespace lumora
