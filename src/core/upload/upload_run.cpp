#include "core/upload/upload_run.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "core/common/errors.h"
#include "core/common/path_text.h"
#include "core/net/http.h"
#include "core/net/service.h"
#include "core/upload/name_collisions.h"
#include "core/upload/prepared_queue.h"
#include "core/upload/run_reporter.h"
#include "core/upload/service_wait.h"
#include "core/upload/upload_file.h"
#include "core/upload/upload_folder.h"

namespace lumora {
namespace {

// What a sender hands back to the run for one photo.
struct SendOutcome {
    enum class Kind { Uploaded, Failed, Unreachable };
    Kind kind = Kind::Failed;
    std::size_t index = 0;
    std::string error;
    bool lost_here = false;  // Unreachable: this photo's failure closed the gate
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

// A text member of the validation result; "" when absent, null or empty.
std::string validation_text(const Json& validation, const char* member) {
    if (!validation.is_object() || !validation.contains(member)) return "";
    const Json& value = validation[member];
    if (value.is_null()) return "";
    return json_to_text(value);
}

std::set<std::string> validation_uploaded_names(const Json& validation) {
    if (!validation.is_object() || !validation.contains("uploaded_filenames")) return {};
    const Json& list = validation["uploaded_filenames"];
    if (!list.is_array()) return {};
    return json_names(list);
}

int preparing_threads(std::size_t photos) {
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    return static_cast<int>(std::min<std::size_t>(cores, photos));
}

ProgressRecord event_record(ProgressEvent event) {
    ProgressRecord record;
    record.event = event;
    return record;
}

// The run itself: the task thread counts and reports; preparers and senders do the work.
class UploadRunner {
  public:
    UploadRunner(const std::vector<RunFile>& files, const std::string& folder,
                 const UploadRunRequest& request, const std::vector<UploadFailure>& unreadable)
        : files_(files),
          unreadable_(unreadable),
          request_(request),
          reporter_(request.progress, request.clock),
          summary_{validation_text(request.validation, "event_name"),
                   validation_text(request.validation, "photographer_name"),
                   folder,
                   static_cast<long long>(files.size()),
                   0,
                   0,
                   0,
                   0.0,
                   {},
                   false} {}

    UploadSummary run();

  private:
    bool cancelled() const { return request_.cancel_check && request_.cancel_check(); }
    void report(ProgressEvent event) { reporter_.report(event_record(event)); }
    void count(const std::string& name, bool ok, const std::string& error);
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
};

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
    summary_.failed = counts_.failed + static_cast<long long>(unreadable_.size());
    summary_.skipped = counts_.skipped;
    summary_.elapsed_seconds = reporter_.elapsed();
    reporter_.set_phase(RunPhase::Finished);
    reporter_.status();
    return summary_;
}

UploadSummary UploadRunner::run() {
    const std::string photo_quality = required_photo_quality(request_.validation);
    counts_.total = summary_.total_files;
    reporter_.set_counts(counts_);
    for (const UploadFailure& folder : unreadable_) {
        summary_.failures.push_back(folder);
        ProgressRecord record = event_record(ProgressEvent::FolderUnreadable);
        record.file = folder.filename;
        record.error = folder.error;
        reporter_.report(std::move(record));
    }
    if (files_.empty()) {
        report(ProgressEvent::NoImages);
        return finish();
    }

    // The service keeps one photo per name: later photos of a name are never sent.
    std::vector<std::filesystem::path> paths;
    paths.reserve(files_.size());
    for (const RunFile& file : files_) paths.push_back(file.path);
    std::vector<std::pair<std::string, std::string>> collided;  // (later, error)
    std::set<std::size_t> later_of_name;
    for (const NameCollision& collision : find_name_collisions(paths)) {
        later_of_name.insert(collision.later);
        const std::string& first = files_[collision.first].display_name;
        const std::string& later = files_[collision.later].display_name;
        collided.emplace_back(later, name_collision_error(first, later));
        ProgressRecord record = event_record(ProgressEvent::NameCollision);
        record.file = later;
        record.other_file = first;
        reporter_.report(std::move(record));
    }

    report(ProgressEvent::CheckingUploaded);
    std::set<std::string> already =
        fetch_uploaded_filenames(request_.settings, request_.event_code, request_.email);
    already.merge(validation_uploaded_names(request_.validation));

    // Names on the service are base names, compared exactly (case-sensitive).
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (later_of_name.count(i) != 0) continue;
        if (is_uploaded_name(already, path_shown(paths[i].filename()))) {
            ++counts_.skipped;
        } else {
            pending.push_back(i);
        }
    }
    counts_.done = counts_.skipped;
    reporter_.set_counts(counts_);
    const long long remaining = static_cast<long long>(pending.size());
    if (counts_.skipped != 0) {
        ProgressRecord record = event_record(ProgressEvent::SkippingUploaded);
        record.pending = remaining;
        reporter_.report(std::move(record));
    }
    if (pending.empty() && collided.empty()) {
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
        banner.photo_quality = photo_quality;
        banner.pending = remaining;
        reporter_.report(std::move(banner));
        ProgressRecord starting = event_record(ProgressEvent::Starting);
        starting.pending = remaining;
        starting.workers = workers;
        reporter_.report(std::move(starting));
    }

    reporter_.set_phase(RunPhase::Sending);
    for (const auto& [later, error] : collided) count(later, false, error);

    context_ = UploadContext{request_.event_code,
                             request_.email,
                             photo_quality,
                             [this](const ProgressRecord& record) { reporter_.report(record); },
                             request_.settings,
                             request_.sleep ? request_.sleep : SleepFn(real_sleep),
                             request_.timeout_override_seconds};
    if (!pending.empty()) send_all(pending, workers);
    return finish();
}

void UploadRunner::prepare_loop(const std::vector<std::size_t>& pending,
                                std::atomic<std::size_t>& next, PreparedQueue& queue) {
    while (queue.reserve()) {
        const std::size_t at = next.fetch_add(1);
        if (at >= pending.size()) {
            queue.release();
            return;
        }
        QueuedPhoto photo;
        photo.index = at;
        // After giving up the photo is not sent, so it is not worth preparing. (The cancel check
        // is left to the senders and the task thread, which are the places that ask it.)
        if (!queue.abandoned()) {
            photo.photo = prepare_photo(files_[pending[at]].path, context_);
            photo.prepared = true;
        }
        reporter_.prepared(static_cast<long long>(photo.photo.size()));
        queue.push(std::move(photo));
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
        if (cancelled()) {
            outcome.error = "Cancelled";
        } else if (std::optional<std::string> message = queue.abandoned()) {
            outcome.error = *message;
        } else {
            reporter_.sending(file.display_name);
            try {
                upload_one_file(file.path, context_, photo.prepared ? &photo.photo : nullptr);
                outcome.kind = SendOutcome::Kind::Uploaded;
            } catch (const TransportError& failure) {
                if (failure.kind() == TransportFailureKind::cannot_reach_server) {
                    outcome.kind = SendOutcome::Kind::Unreachable;
                }
                outcome.error = failure.what();
            } catch (const std::exception& failure) {
                outcome.error = failure.what();
            } catch (...) {
                outcome.error = "";
            }
        }
        if (outcome.kind == SendOutcome::Kind::Unreachable) {
            // Back to the queue: the photo goes again when the service answers.
            reporter_.finished(file.display_name, 0, false);
            outcome.lost_here = queue.hold(taken->epoch);
            queue.put_back(std::move(photo));
        } else {
            reporter_.finished(file.display_name, bytes,
                               outcome.kind == SendOutcome::Kind::Uploaded);
            queue.release();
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
    const ServiceWait outcome = wait_for_service(seams, seams.clock());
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
    PreparedQueue queue(static_cast<std::size_t>(workers + preparers));
    OutcomeQueue outcomes;
    std::atomic<std::size_t> next{0};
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

    std::size_t settled = 0;
    while (settled < pending.size()) {
        SendOutcome outcome = outcomes.pop();
        if (cancelled()) {
            // Running uploads go on to their end; neither they nor this one are counted.
            summary_.cancelled = true;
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
        count(files_[pending[outcome.index]].display_name,
              outcome.kind == SendOutcome::Kind::Uploaded, outcome.error);
    }
    queue.close();
    threads.join();  // waits for the uploads that have started
}

}  // namespace

UploadSummary run_upload(const std::vector<RunFile>& files, const std::string& folder,
                         const UploadRunRequest& request,
                         const std::vector<UploadFailure>& unreadable) {
    UploadRunner runner(files, folder, request, unreadable);
    return runner.run();
}

}  // namespace lumora
