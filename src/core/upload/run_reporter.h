#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/common/callbacks.h"
#include "core/common/pause_switch.h"
#include "core/common/run_progress.h"
#include "core/net/send_pace.h"
#include "core/upload/rate_estimate.h"

namespace lumora {

// How long a photo waits for its answer before the status line says so (a service takes a
// moment to store a photo).
inline constexpr double ANSWER_WAIT_SHOWN_SECONDS = 5;

// Keeps a run's figures and stamps them on every record it passes to the sink. Any thread may
// report; records reach the sink one at a time, in the order they were reported.
class RunReporter {
  public:
    // `pause` (may be null) marks every record made while it holds the run.
    RunReporter(ProgressSink sink, ClockFn clock, PauseSwitchPtr pause = nullptr);
    ~RunReporter();
    RunReporter(const RunReporter&) = delete;
    RunReporter& operator=(const RunReporter&) = delete;

    // The rate counts the bytes the pace lets out, of photos under way too, and a Status record
    // follows them about once a second while the run sends; every record carries the pace's
    // speed limit. Until then the rate counts the bytes of photos sent.
    void follow(std::shared_ptr<SendPace> pace);

    double elapsed() const;

    // Passes the event on with the run's figures (to nobody when the sink is empty).
    void report(ProgressEvent event);
    // A Status record: only the figures changed.
    void status();

    void set_phase(RunPhase phase);
    void set_counts(const RunCounts& counts);
    void set_downloads(const RunCounts& downloads);
    // `photos` more need preparing before the bytes left are known.
    void expect_photos(long long photos);
    void prepared(long long bytes);
    void sending(const std::string& name);
    // The photo left the run: sent (its bytes count as sent) or failed.
    void finished(const std::string& name, long long bytes, bool sent);
    // The photo under way waits `seconds` before attempt `attempt` of `attempts`; a Status record
    // follows whenever the whole seconds left change. 0 s (the attempt goes now), its next
    // sending() or finished() ends the wait.
    void retry_waiting(const std::string& name, int attempt, int attempts, double seconds);
    // The photo under way has waited `seconds` for its answer since its body went out whole
    // (negative: the wait is over); a Status record follows whenever the whole seconds change.
    void answer_waiting(const std::string& name, double seconds);
    // Lost: the run holds from now (the first call of an outage); Connected: the rate starts
    // afresh, since the figures from before the outage no longer tell the link's speed.
    void set_connection(ConnectionState state, std::optional<double> retry_in = std::nullopt);

  private:
    // The figures now (under the lock).
    RunFigures figures() const;
    void went_out(long long bytes_out);
    // The bytes the rate counts (under the lock).
    long long counted_bytes() const;
    void add_sample();
    void forward(const ProgressRecord& record);

    struct Waiting {
        int attempt = 0;
        int attempts = 0;
        double until = 0;     // elapsed() of the next attempt
        long long shown = 0;  // the whole seconds left when last reported
    };

    ProgressSink sink_;
    ClockFn clock_;
    PauseSwitchPtr pause_;
    double start_;
    mutable std::mutex mutex_;
    std::mutex sink_mutex_;
    RunPhase phase_ = RunPhase::Checking;
    RunCounts counts_;
    RunCounts downloads_;
    long long bytes_sent_ = 0;
    std::shared_ptr<SendPace> pace_;
    long long bytes_out_ = 0;  // by the pace, once followed
    std::optional<double> last_tick_;
    long long bytes_waiting_ = 0;  // prepared, not yet sent or failed
    long long unprepared_ = 0;
    std::vector<std::string> in_flight_;
    ConnectionState connection_ = ConnectionState::Connected;
    std::optional<double> retry_in_;
    // The photos waiting for their answer: since when (elapsed()).
    std::map<std::string, double> answer_waits_;
    std::optional<double> lost_at_;
    std::deque<ProgressSample> samples_;
    std::map<std::string, Waiting> waiting_;  // photos under way that wait out a back-off
};

}  // namespace lumora
