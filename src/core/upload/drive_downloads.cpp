#include "core/upload/drive_downloads.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "core/common/errors.h"
#include "core/common/path_text.h"
#include "core/common/pause_switch.h"
#include "core/net/http.h"
#include "core/photo/thread_memory.h"
#include "core/upload/drive_download.h"
#include "core/upload/drive_file_writer.h"
#include "core/upload/drive_record.h"
#include "core/upload/run_reporter.h"
#include "core/upload/service_hold.h"

namespace lumora {
namespace fs = std::filesystem;

namespace {

// How often a wait looks at the cancel check.
constexpr auto CANCEL_POLL = std::chrono::milliseconds(250);

// The bytes a record's download brings, as far as its listing tells; none for a record that
// fails before any transfer.
std::uint64_t listed_bytes(const DriveRecord& record) {
    const long long size = record.size();
    if (record.refused || size <= 0) return 0;
    return std::min(static_cast<std::uint64_t>(size), DRIVE_FILE_LIMIT_BYTES);
}

}  // namespace

DriveDownloads::DriveDownloads(std::vector<Item> items, fs::path folder,
                               const UploadRunRequest& request, RunReporter& reporter,
                               ServiceHold& hold, const DownloadLimits& limits)
    : items_(std::move(items)),
      folder_(std::move(folder)),
      request_(request),
      hold_(hold),
      limits_(limits),
      senders_(static_cast<std::size_t>(
          std::clamp<long long>(request.settings.upload_workers, 1, MAX_UPLOAD_WORKERS))),
      states_(items_.size(), State::Waiting),
      errors_(items_.size()),
      short_of_room_(items_.size(), 0),
      room_kept_(items_.size(), 0),
      given_room_(items_.size(), 0),
      size_(items_.size(), 0),
      arrived_(items_.size(), 0),
      reporter_(reporter) {
    limits_.workers = std::max(1, limits_.workers);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        size_[i] = listed_bytes(items_[i].record);
        if (!items_[i].run_index) continue;
        if (item_of_run_.size() <= *items_[i].run_index)
            item_of_run_.resize(*items_[i].run_index + 1);
        item_of_run_[*items_[i].run_index] = i;
    }
}

DriveDownloads::~DriveDownloads() {
    stop();
}

void DriveDownloads::start() {
    for (int i = 0; i < limits_.workers; ++i) threads_.start([this] { work(); });
}

void DriveDownloads::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    threads_.join();
}

bool DriveDownloads::failed() {
    std::lock_guard lock(mutex_);
    return failure_ != nullptr;
}

bool DriveDownloads::stopped() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void DriveDownloads::rethrow_failure() const {
    if (failure_) std::rethrow_exception(failure_);
}

// Also called with mutex_ held, so the request's cancel check must not call back into this object:
// failed() would lock the same mutex again.
bool DriveDownloads::cancelled() const {
    return request_.cancel_check && request_.cancel_check();
}

void DriveDownloads::work() {
    for (;;) {
        std::size_t item = 0;
        {
            std::unique_lock lock(mutex_);
            // Items start strictly in order, so the photo the run waits for next is never left
            // behind later ones that fill the room.
            changed_.wait(
                lock, [this] { return stopping_ || next_ >= items_.size() || may_start_next(); });
            if (stopping_ || next_ >= items_.size()) return;
            item = next_++;
            ++on_disk_;
            most_waiting_ = std::max(most_waiting_, on_disk_);
            ahead_ += size_[item];
            most_ahead_ = std::max(most_ahead_, ahead_);
            ++under_way_;
            arrived_[item] = 0;
            to_come_ += size_[item];
        }
        // A paused run starts no download; Cancel still ends the wait. A download that has not
        // started when the import is cancelled never counts.
        const bool go_on =
            !request_.pause || request_.pause->wait_while_paused(request_.cancel_check);
        if (!go_on || cancelled()) {
            {
                std::lock_guard lock(mutex_);
                ended(item);
                --on_disk_;
                ahead_ -= size_[item];
                stopping_ = true;
            }
            changed_.notify_all();
            return;
        }
        const std::optional<std::string> failed = download(item);
        const bool ok = !failed;
        const std::string error = failed.value_or("");
        {
            std::lock_guard lock(mutex_);
            ended(item);
            // A download stopped by Cancel is not a result.
            if (!ok && cancelled()) {
                --on_disk_;
                ahead_ -= size_[item];
                stopping_ = true;
            } else {
                try {
                    take_result(item, ok, error);
                } catch (...) {
                    if (!failure_) failure_ = std::current_exception();
                    stopping_ = true;
                }
            }
        }
        changed_.notify_all();
    }
}

bool DriveDownloads::may_start_next() const {
    const std::uint64_t bytes = size_[next_];
    // The photo the run needs next goes alone when nothing else waits on this computer.
    if (on_disk_ == 0) return true;
    if (ahead_ + bytes > limits_.ahead_bytes) return false;
    if (under_way_ == 0) return true;
    if (under_way_ >= static_cast<std::size_t>(limits_.workers)) return false;
    if (to_come_ <= limits_.stream_window) return true;
    return to_come_ > limits_.large_under_way && landed_unsent_ <= senders_;
}

std::uint64_t DriveDownloads::still_to_come(std::size_t item) const {
    return size_[item] > arrived_[item] ? size_[item] - arrived_[item] : 0;
}

void DriveDownloads::arrived(std::size_t item, std::uint64_t bytes) {
    const bool was_over = to_come_ > limits_.stream_window;
    to_come_ -= still_to_come(item);
    arrived_[item] = bytes;
    to_come_ += still_to_come(item);
    if (was_over && to_come_ <= limits_.stream_window) changed_.notify_all();
}

void DriveDownloads::ended(std::size_t item) {
    to_come_ -= still_to_come(item);
    arrived_[item] = size_[item];
    --under_way_;
}

std::optional<std::string> DriveDownloads::download(std::size_t item) {
    for (;;) {
        const std::uint64_t epoch = hold_.epoch();
        try {
            download_drive_record(
                items_[item].record, folder_, items_[item].stored_as, request_,
                [this, item](const fs::path& folder, std::uintmax_t bytes) {
                    wait_for_room(item, folder, bytes);
                },
                [this, item](std::uint64_t bytes) {
                    std::lock_guard lock(mutex_);
                    arrived(item, bytes);
                });
            return std::nullopt;
        } catch (const TransportError& failure) {
            if (!is_lost_connection(failure.kind())) return failure.what();
            // The service is away: the download goes again, not counted as an attempt, once it
            // answers.
            switch (hold_.ride_out(reporter_, failure.what(), epoch)) {
                case ServiceWait::Back:
                    continue;
                case ServiceWait::GaveUp:
                    return failure.what();
                case ServiceWait::Cancelled:
                    return std::string(CANCELLED_MESSAGE);
            }
        } catch (const std::exception& failure) {
            return failure.what();
        } catch (...) {
            return std::string();
        }
    }
}

bool DriveDownloads::earlier_waits_for_room(std::size_t item) const {
    for (std::size_t earlier = 0; earlier < item; ++earlier) {
        if (states_[earlier] == State::Waiting && !given_room_[earlier]) return true;
    }
    return false;
}

bool DriveDownloads::room_may_come(std::size_t item) const {
    for (std::size_t other = 0; other < next_; ++other) {
        if (other == item || short_of_room_[other]) continue;
        // A download under way lands and is sent in time; an earlier photo that has landed is
        // sent before this one is waited for.
        if (states_[other] == State::Waiting) return true;
        if (other < item && states_[other] == State::Landed && items_[other].run_index) {
            return true;
        }
    }
    return false;
}

void DriveDownloads::wait_for_room(std::size_t item, const fs::path& folder, std::uintmax_t bytes) {
    std::unique_lock lock(mutex_);
    room_kept_[item] = 0;  // an attempt before this one
    short_of_room_[item] = 1;
    struct Done {
        char& waiting;
        ~Done() { waiting = 0; }
    } done{short_of_room_[item]};
    for (;;) {
        // Room goes in the items' order, so that a photo the run waits for next is never left
        // behind later ones that took the room; and so that every photo on the disk is one the
        // run reaches before this one.
        if (earlier_waits_for_room(item)) {
            if (stopping_ || cancelled()) throw Cancelled();
            changed_.wait_for(lock, CANCEL_POLL);
            continue;
        }
        // Read and kept under the lock, so that two downloads never count on the same room.
        const std::optional<std::uintmax_t> free =
            request_.free_space ? request_.free_space(folder) : disk_free_space(folder);
        if (!free) {
            given_room_[item] = 1;  // a disk that does not tell: the download goes and sees
            changed_.notify_all();
            return;
        }
        std::uintmax_t kept = 0;
        for (const std::uintmax_t other : room_kept_) kept += other;
        const std::optional<std::string> shortfall =
            free_space_shortfall(*free - std::min(*free, kept), bytes, path_shown(folder));
        if (!shortfall) {
            room_kept_[item] = bytes;
            given_room_[item] = 1;
            changed_.notify_all();
            return;
        }
        if (!room_may_come(item)) throw Failure(*shortfall);
        if (stopping_ || cancelled()) throw Cancelled();
        if (!said_short_) {
            said_short_ = true;
            reporter_.report(progress::Notice{*shortfall +
                                              " Downloads wait until photos that have been sent "
                                              "free their files."});
        }
        changed_.wait_for(lock, CANCEL_POLL);
    }
}

void DriveDownloads::take_result(std::size_t item, bool ok, const std::string& error) {
    ++taken_;
    room_kept_[item] = 0;  // landed on the disk, or gone
    const std::string file = items_[item].record.display_name;
    ProgressEvent event = progress::FileDownloaded{file};
    if (ok) {
        states_[item] = State::Landed;
        if (items_[item].run_index) {
            ++photos_landed_;
            ++landed_unsent_;
        } else {
            forget_file(item);  // downloaded, but no photo the run sends
        }
    } else {
        states_[item] = State::Failed;
        errors_[item] = error;
        --on_disk_;
        ahead_ -= size_[item];
        failures_.push_back({file, error.empty() ? "Failed" : error});
        event = progress::DownloadFailed{file, error};
    }
    const auto total = static_cast<long long>(items_.size());
    const auto failed = static_cast<long long>(failures_.size());
    reporter_.set_downloads({static_cast<long long>(taken_), total, 0, failed, 0});
    reporter_.report(std::move(event));
    if (taken_ == items_.size() && photos_landed_ > 0) {
        reporter_.report(progress::DriveDownloaded{static_cast<long long>(photos_landed_)});
    }
}

void DriveDownloads::forget_file(std::size_t item) {
    states_[item] = State::Gone;
    --on_disk_;
    ahead_ -= size_[item];
    std::error_code ignored;
    fs::remove(folder_ / path_from_text(*items_[item].stored_as), ignored);
}

bool DriveDownloads::wait_for_first_photo() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (failure_) return false;
        if (photos_landed_ > 0) return true;
        if (taken_ == items_.size() || stopping_ || cancelled()) return false;
        // Cancel does not signal changed_, so the wait is timed to look at the check again.
        changed_.wait_for(lock, CANCEL_POLL);
    }
}

std::optional<std::string> DriveDownloads::wait_for(std::size_t run_index) {
    const std::size_t item = item_of_run_.at(run_index);
    std::unique_lock lock(mutex_);
    bool released = false;
    for (;;) {
        if (states_[item] == State::Landed) return std::nullopt;
        if (states_[item] == State::Failed) return errors_[item];
        if (stopping_ || cancelled()) return std::string(CANCELLED_MESSAGE);
        if (!released) {
            // The run's preparer waits here: the pixel memory it keeps for its next photo goes
            // back meanwhile, as it does while waiting for room, so that idle preparers hold none.
            released = true;
            lock.unlock();
            release_kept_photo_memory();
            lock.lock();
            continue;
        }
        changed_.wait_for(lock, CANCEL_POLL);
    }
}

void DriveDownloads::done_with(std::size_t run_index) {
    {
        std::lock_guard lock(mutex_);
        const std::size_t item = item_of_run_.at(run_index);
        if (states_[item] != State::Landed) return;
        forget_file(item);
        --landed_unsent_;
    }
    changed_.notify_all();
}

std::optional<std::string> DriveDownloads::fetch_again(std::size_t run_index) {
    const std::size_t item = item_of_run_.at(run_index);
    {
        std::lock_guard lock(mutex_);
        if (states_[item] == State::Landed) return std::nullopt;
        if (states_[item] != State::Gone) return errors_[item];
        ++on_disk_;
        ahead_ += size_[item];
    }
    try {
        download_drive_record(items_[item].record, folder_, items_[item].stored_as, request_);
    } catch (const std::exception& failure) {
        std::lock_guard lock(mutex_);
        --on_disk_;
        ahead_ -= size_[item];
        return std::string(failure.what());
    }
    std::lock_guard lock(mutex_);
    states_[item] = State::Landed;
    ++landed_unsent_;
    return std::nullopt;
}

}  // namespace lumora
