#include "core/upload/session_workers.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/common/errors.h"
#include "core/common/path_text.h"
#include "core/common/usable_processors.h"
#include "core/net/http.h"
#include "core/photo/thread_memory.h"
#include "core/upload/arriving_files.h"
#include "core/upload/run_list.h"
#include "core/upload/run_reporter.h"
#include "core/upload/service_hold.h"

namespace lumora {
namespace {

// What the photos under way (being prepared, prepared and waiting, being sent) may hold in memory
// together: room for two of the largest common photos fitted at once (a 12-megapixel PNG with
// alpha holds about 95 MB then), or three camera JPEGs, beside the sending bodies.
constexpr std::uint64_t PHOTO_BYTES_UNDER_WAY = std::uint64_t{192} << 20;

std::size_t cores() {
    return static_cast<std::size_t>(usable_processors());
}

}  // namespace

void SessionWorkers::OutcomeQueue::push(SendOutcome outcome) {
    {
        std::lock_guard lock(mutex_);
        outcomes_.push_back(std::move(outcome));
    }
    changed_.notify_one();
}

SendOutcome SessionWorkers::OutcomeQueue::pop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !outcomes_.empty(); });
    SendOutcome outcome = std::move(outcomes_.front());
    outcomes_.pop_front();
    return outcome;
}

std::optional<SendOutcome> SessionWorkers::OutcomeQueue::pop_within(double seconds) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::duration<double>(std::max(0.0, seconds)),
                           [this] { return !outcomes_.empty(); })) {
        return std::nullopt;
    }
    SendOutcome outcome = std::move(outcomes_.front());
    outcomes_.pop_front();
    return outcome;
}

std::deque<SendOutcome> SessionWorkers::OutcomeQueue::take_all() {
    std::lock_guard lock(mutex_);
    return std::exchange(outcomes_, {});
}

bool SessionWorkers::sending() const {
    std::lock_guard lock(mutex_);
    return queue_ != nullptr;
}

RunFile SessionWorkers::file(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return files_.at(index);
}

SessionWorkers::Pending& SessionWorkers::pending_at(std::size_t at) {
    std::lock_guard lock(mutex_);
    return pending_[at];
}

std::optional<std::string> SessionWorkers::new_name(std::size_t index) const {
    std::lock_guard lock(mutex_);
    const auto found = new_names_.find(index);
    if (found == new_names_.end()) return std::nullopt;
    return found->second;
}

std::size_t SessionWorkers::file_sent_at(std::size_t at) {
    return pending_at(at).file;
}

std::size_t SessionWorkers::queued() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

void SessionWorkers::start_sending(int workers) {
    {
        std::lock_guard lock(mutex_);
        queue_ = std::make_unique<PreparedQueue>(static_cast<std::size_t>(workers) + cores(),
                                                 PHOTO_BYTES_UNDER_WAY);
    }
    workers_ = workers;
    try {
        for (int i = 0; i < workers; ++i) threads_.start([this] { send_loop(); });
    } catch (const std::system_error& failure) {
        // Back as before, so that the same photos can be handed over again.
        stop();
        std::lock_guard lock(mutex_);
        queue_.reset();
        no_more_ = false;
        throw Failure("Cannot start " + std::to_string(workers) +
                      " upload workers (UPLOAD_WORKERS): " + failure.what());
    }
}

std::size_t SessionWorkers::keep(RunFiles& files,
                                 const std::map<std::size_t, std::string>& new_names) {
    std::lock_guard lock(mutex_);
    const std::size_t first = files_.size();
    for (const auto& [place, name] : new_names) new_names_.emplace(first + place, name);
    if (files_.empty()) {
        files_ = std::move(files);
    } else {
        files_.append(files);
    }
    files = RunFiles();
    return first;
}

void SessionWorkers::send(const std::vector<std::size_t>& places, std::size_t ended) {
    {
        std::lock_guard lock(mutex_);
        for (std::size_t place : places) pending_.push_back({place, std::nullopt});
    }
    work_added_.notify_all();
    add_preparers(ended);
}

void SessionWorkers::add_preparers(std::size_t ended) {
    const std::size_t wanted = std::min(cores(), queued() - ended);
    if (static_cast<std::size_t>(preparers_) >= wanted) return;
    try {
        preparers_ += static_cast<int>(threads_.start_up_to(
            wanted - static_cast<std::size_t>(preparers_), [this] { prepare_loop(); }));
    } catch (const std::system_error&) {
        // The preparers already running do the work; the senders prepare what is left.
        if (preparers_ == 0) throw Failure("Cannot start the threads that prepare photos.");
    }
}

void SessionWorkers::no_more() {
    {
        std::lock_guard lock(mutex_);
        no_more_ = true;
    }
    work_added_.notify_all();
}

void SessionWorkers::stop() {
    {
        std::lock_guard lock(mutex_);
        no_more_ = true;
        if (queue_) queue_->close();
    }
    work_added_.notify_all();
    threads_.join();  // waits for the uploads that have started
}

void SessionWorkers::prepare_loop() {
    PreparedQueue& queue = *queue_;
    for (;;) {
        std::size_t at = 0;
        std::size_t index = 0;
        {
            std::unique_lock lock(mutex_);
            work_added_.wait(lock,
                             [this] { return next_to_prepare_ < pending_.size() || no_more_; });
            if (next_to_prepare_ >= pending_.size()) return;
            at = next_to_prepare_++;
            index = pending_[at].file;
        }
        const std::filesystem::path path = file(index).path;
        std::optional<std::string>& not_arrived = pending_at(at).not_arrived;
        // A photo that lands during the run is waited for before room is kept for it.
        if (seams_.arriving) not_arrived = seams_.arriving->wait_for(index);
        // After giving up the photo is not sent, so it is not worth preparing. (The cancel check
        // is left to the senders and the source's thread, which are the places that ask it.)
        const bool wanted = !queue.abandoned() && !not_arrived;
        // One look at the file serves the room kept for it and its preparation.
        const PhotoProbe probe = wanted ? probe_photo(path) : PhotoProbe{};
        const std::uint64_t reserved = wanted ? preparation_bytes(probe, *seams_.context) : 0;
        // While it waits for room, the thread's decoding memory is better spent elsewhere.
        if (!queue.reserve(reserved, release_kept_photo_memory)) return;
        QueuedPhoto photo;
        photo.index = at;
        if (wanted && !queue.abandoned()) {
            photo.photo = prepare_photo(path, probe, *seams_.context);
            photo.prepared = true;
        }
        photo.holding = photo.photo.data.size();
        seams_.reporter->prepared(static_cast<long long>(photo.photo.size()));
        queue.push(std::move(photo), reserved);
    }
}

void SessionWorkers::send_loop() {
    PreparedQueue& queue = *queue_;
    while (std::optional<PreparedQueue::Taken> taken = queue.take()) {
        QueuedPhoto& photo = taken->photo;
        const Pending& pending = pending_at(photo.index);
        const RunFile file = this->file(pending.file);
        const auto bytes = static_cast<long long>(photo.photo.size());
        SendOutcome outcome;
        outcome.index = photo.index;
        // A paused run starts no transfer; Cancel still ends the wait.
        const bool go_on = pending.not_arrived || !seams_.pause ||
                           seams_.pause->wait_while_paused(seams_.cancelled);
        if (pending.not_arrived) {
            outcome.kind = SendOutcome::Kind::NotArrived;
            outcome.error = *pending.not_arrived;
        } else if (!go_on || seams_.cancelled()) {
            outcome.error = "Cancelled";
        } else if (std::optional<std::string> message = queue.abandoned()) {
            outcome.error = *message;
        } else {
            send_one(photo, pending.file, file, outcome);
        }
        if (outcome.kind == SendOutcome::Kind::Unreachable) {
            // Back to the queue: the photo goes again when the service answers.
            seams_.reporter->finished(file.display_name, 0, false);
            outcome.lost_here = queue.hold(taken->epoch);
            queue.put_back(std::move(photo));
        } else {
            seams_.reporter->finished(file.display_name, bytes,
                                      outcome.kind == SendOutcome::Kind::Uploaded ||
                                          outcome.kind == SendOutcome::Kind::Unsettled);
            queue.release(photo.holding);
        }
        outcomes_.push(std::move(outcome));
    }
}

void SessionWorkers::send_one(QueuedPhoto& photo, std::size_t index, const RunFile& file,
                              SendOutcome& outcome) {
    seams_.reporter->sending(file.display_name);
    outcome.hold_epoch = seams_.service_hold->epoch();
    PhotoSend& send = photo.send;
    // The prepared photo moves with its queue entry, so it is pointed at afresh.
    send.prepared = photo.prepared ? &photo.photo : nullptr;
    send.retry_waiting = [reporter = seams_.reporter, name = file.display_name](
                             int attempt, int attempts, double seconds) {
        reporter->retry_waiting(name, attempt, attempts, seconds);
    };
    send.answer_waiting = [reporter = seams_.reporter, name = file.display_name](double seconds) {
        reporter->answer_waiting(name, seconds);
    };
    try {
        if (send.name.empty()) {
            send.path = file.path;
            // Its own name as text (a name that is not text fails this photo alone).
            const std::optional<std::string> renamed = new_name(index);
            send.name = renamed ? *renamed : path_text(file.path.filename());
        }
        const SendEnd end = seams_.send(send);
        outcome.sent_name = send.name;
        if (end == SendEnd::AnswerUnsettled) {
            outcome.kind = SendOutcome::Kind::Unsettled;
            outcome.order = send.lost_at;
            outcome.original_size = send.original_size;
            outcome.original_sha256 = send.original_sha256;
        } else {
            outcome.kind = SendOutcome::Kind::Uploaded;
            outcome.answer_lost = end == SendEnd::StoredAnswerLost;
            outcome.order = outcome.answer_lost ? send.lost_at : seams_.run_list->stored(send.name);
            seams_.record_stored(send);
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

}  // namespace lumora
