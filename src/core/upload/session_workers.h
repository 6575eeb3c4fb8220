#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/common/pause_switch.h"
#include "core/common/worker_threads.h"
#include "core/upload/prepared_queue.h"
#include "core/upload/run_files.h"
#include "core/upload/upload_file.h"
#include "core/upload/upload_run.h"

namespace lumora {

class ArrivingFiles;
class RunList;
class RunReporter;
class ServiceHold;

// What a sender hands back to the run for one photo.
struct SendOutcome {
    // NotArrived: its file never landed (the source counted it).
    // Unsettled: its answer was lost and the list does not show it yet; the check settles it.
    enum class Kind { Uploaded, Unsettled, Failed, Unreachable, NotArrived };
    Kind kind = Kind::Failed;
    std::size_t index = 0;  // its place in the order of sending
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

// What the preparers and senders need of their run.
struct SessionWorkersSeams {
    const UploadContext* context = nullptr;
    RunReporter* reporter = nullptr;
    RunList* run_list = nullptr;
    ArrivingFiles* arriving = nullptr;
    PauseSwitchPtr pause;
    ServiceHold* service_hold = nullptr;
    std::function<bool()> cancelled;
    // Sends one photo to the service.
    std::function<SendEnd(PhotoSend& send)> send;
    // A photo the service stored, for the ledger.
    std::function<void(const PhotoSend& send)> record_stored;
};

// A run's preparers and senders: photos to send are prepared ahead on as many threads as the
// process may use (as far as the queue's memory allows) and sent over the run's connections;
// each photo's end comes back as a SendOutcome, in the order photos end. The photos handed over
// are kept here, in place, for the run's life.
class SessionWorkers {
  public:
    explicit SessionWorkers(SessionWorkersSeams seams) : seams_(std::move(seams)) {}
    // Lets the threads go (as stop()).
    ~SessionWorkers() { stop(); }
    SessionWorkers(const SessionWorkers&) = delete;
    SessionWorkers& operator=(const SessionWorkers&) = delete;

    // Whether the queue is open and the senders run.
    bool sending() const;
    // The sending connections, once sending.
    int workers() const { return workers_; }
    // Opens the queue and starts the senders; throws Failure when they cannot start (and all is
    // as before).
    void start_sending(int workers);
    // Keeps the photos of a hand-over (taken over) with the names the plan gave them; the place
    // of the first.
    std::size_t keep(RunFiles& files, const std::map<std::size_t, std::string>& new_names);
    // Sends the kept photos at these places, in order; `ended` of those queued so far have
    // ended. Throws Failure when no photo can be prepared.
    void send(const std::vector<std::size_t>& places, std::size_t ended);
    // The next photo that ended (waits for it).
    SendOutcome next_ended() { return outcomes_.pop(); }
    // The same, waiting at most `seconds`; none when no photo ended in that time.
    std::optional<SendOutcome> next_ended_within(double seconds) {
        return outcomes_.pop_within(seconds);
    }
    // Whatever ended and was not taken, once the threads have stopped.
    std::deque<SendOutcome> take_all() { return outcomes_.take_all(); }

    // The photo at a place of keep(), or the place of keep() of a photo queued for sending.
    RunFile file(std::size_t index) const;
    std::size_t file_sent_at(std::size_t at);
    // Photos queued for sending so far.
    std::size_t queued() const;
    PreparedQueue& queue() { return *queue_; }

    // No more photos come: the threads end once they have nothing left to do.
    void no_more();
    // Ends the threads once the photos under way have ended (those waiting never start).
    void stop();

  private:
    // A photo to send, by its place in the order of sending.
    struct Pending {
        std::size_t file = 0;  // into files_
        // Why the photo never landed (arriving photos only); written by its preparer before the
        // photo enters the queue.
        std::optional<std::string> not_arrived;
    };
    class OutcomeQueue {
      public:
        void push(SendOutcome outcome);
        SendOutcome pop();
        std::optional<SendOutcome> pop_within(double seconds);
        std::deque<SendOutcome> take_all();

      private:
        std::mutex mutex_;
        std::condition_variable changed_;
        std::deque<SendOutcome> outcomes_;
    };

    Pending& pending_at(std::size_t at);
    // The name the plan gave a photo in place of its own.
    std::optional<std::string> new_name(std::size_t index) const;
    // As many preparers as there are usable processors, or photos to prepare when fewer.
    void add_preparers(std::size_t ended);
    void prepare_loop();
    void send_loop();
    // Sends one prepared photo (its outcome filled in).
    void send_one(QueuedPhoto& photo, std::size_t index, const RunFile& file, SendOutcome& outcome);

    SessionWorkersSeams seams_;
    mutable std::mutex mutex_;
    std::condition_variable work_added_;
    RunFiles files_;
    std::map<std::size_t, std::string> new_names_;  // of the photos sent under a new name
    std::deque<Pending> pending_;
    std::size_t next_to_prepare_ = 0;
    bool no_more_ = false;  // the source is done, or the session stops
    int preparers_ = 0;
    int workers_ = 0;  // sending connections, once the queue is open
    std::unique_ptr<PreparedQueue> queue_;
    OutcomeQueue outcomes_;
    WorkerThreads threads_;
};

}  // namespace lumora
