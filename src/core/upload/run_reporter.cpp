/*
 * Gathers what a run's threads tell about photos, bytes and connection, and turns it into figures
 * stamped on each record for the sink. One mutex guards the state and a second one the sink.
 * Methods that end in a record let go of the state's mutex first, because report() takes it again
 * to work out the figures. Samples of photos done and bytes counted feed the rate, and they start
 * afresh with a new phase or after an outage.
 */
#include "core/upload/run_reporter.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace lumora {

RunReporter::RunReporter(ProgressSink sink, ClockFn clock, PauseSwitchPtr pause)
    : sink_(std::move(sink)),
      clock_(clock ? std::move(clock) : ClockFn(steady_seconds)),
      pause_(std::move(pause)) {
    start_ = clock_();
}

RunReporter::~RunReporter() {
    // The pace is shared and may outlive the reporter, while its observer holds `this`; the empty
    // one takes its place.
    if (pace_) pace_->observe({});
}

void RunReporter::follow(std::shared_ptr<SendPace> pace) {
    if (!pace) return;
    {
        std::lock_guard lock(mutex_);
        pace_ = pace;
        // The pace may have let bytes out before it was followed, so counting goes on from its
        // figure and not from 0.
        bytes_out_ = pace->bytes_out();
    }
    // Set after the lock is let go, since went_out() takes the same mutex.
    pace->observe([this](long long bytes_out) { went_out(bytes_out); });
}

long long RunReporter::counted_bytes() const {
    return pace_ ? bytes_out_ : bytes_sent_;
}

void RunReporter::add_sample() {
    samples_.push_back({elapsed(), counts_.done, counted_bytes()});
    while (samples_.size() > RATE_WINDOW_SAMPLES) samples_.pop_front();
}

void RunReporter::went_out(long long bytes_out) {
    constexpr double TICK_SECONDS = 1.0;
    {
        std::lock_guard lock(mutex_);
        bytes_out_ = bytes_out;
        if (phase_ != RunPhase::Sending) return;
        const double now = elapsed();
        // After a tick at 10.0 s, a call at 10.6 s only keeps the byte count, and one at 11.0 s
        // adds a sample and reports.
        if (last_tick_ && now - *last_tick_ < TICK_SECONDS) return;
        last_tick_ = now;
        add_sample();
    }
    status();
}

double RunReporter::elapsed() const {
    return clock_() - start_;
}

RunFigures RunReporter::figures() const {
    RunFigures figures;
    figures.phase = phase_;
    figures.counts = counts_;
    figures.downloads = downloads_;
    figures.bytes_sent = bytes_sent_;
    // Left unset while an expected photo is still unprepared, because the sum so far would be too
    // small.
    if (unprepared_ == 0) figures.bytes_to_send = bytes_waiting_;
    figures.in_flight = in_flight_;
    figures.elapsed_seconds = elapsed();
    figures.connection = connection_;
    figures.retry_in_seconds = retry_in_;
    if (lost_at_) figures.lost_for_seconds = std::max(0.0, elapsed() - *lost_at_);
    figures.paused = pause_ && pause_->paused();
    // A back-off is shown only when it holds up every photo under way; a single one still sending
    // means the run moves on.
    const bool all_waiting =
        !in_flight_.empty() &&
        std::all_of(in_flight_.begin(), in_flight_.end(),
                    [this](const std::string& name) { return waiting_.count(name) != 0; });
    if (all_waiting) {
        for (const auto& [name, wait] : waiting_) {
            const double seconds = std::max(0.0, wait.until - elapsed());
            // The soonest attempt wins: of waits of 8 s and 3 s, the 3 s one is shown.
            if (!figures.retrying || seconds < figures.retrying->seconds) {
                figures.retrying = RetryWait{name, wait.attempt, wait.attempts, seconds};
            }
        }
    }
    for (const auto& [name, since] : answer_waits_) {
        const double seconds = std::max(0.0, elapsed() - since);
        if (seconds < ANSWER_WAIT_SHOWN_SECONDS) continue;
        // The longest wait wins: of 3 s, 7 s and 12 s, the first is below the threshold and 12 s
        // is shown.
        if (!figures.awaiting_answer || seconds > figures.awaiting_answer->seconds) {
            figures.awaiting_answer = AnswerWait{name, seconds};
        }
    }
    const long long photos_left = counts_.total - counts_.done;
    figures.rate = estimate_rate(std::vector<ProgressSample>(samples_.begin(), samples_.end()),
                                 photos_left, figures.bytes_to_send);
    figures.speed_cap_bytes_per_second = pace_ ? pace_->limit() : 0;
    return figures;
}

void RunReporter::forward(const ProgressRecord& record) {
    // Held while the sink runs, so a sink must not report to this object from within its call: the
    // mutex is not recursive.
    std::lock_guard lock(sink_mutex_);
    if (sink_) sink_(record);
}

void RunReporter::report(ProgressEvent event) {
    ProgressRecord record{std::move(event), {}};
    {
        std::lock_guard lock(mutex_);
        record.figures = figures();
    }
    forward(record);
}

void RunReporter::status() {
    report(progress::Status{});
}

void RunReporter::set_phase(RunPhase phase) {
    std::lock_guard lock(mutex_);
    phase_ = phase;
    // The rate counts from the start of sending, not from the checks before it.
    samples_.clear();
    // The first sample is the baseline that later ones are measured against.
    if (phase == RunPhase::Sending) add_sample();
}

void RunReporter::set_downloads(const RunCounts& downloads) {
    std::lock_guard lock(mutex_);
    downloads_ = downloads;
}

void RunReporter::set_counts(const RunCounts& counts) {
    std::lock_guard lock(mutex_);
    // A change of the total alone adds no sample, since no photo ended.
    const bool moved = counts.done != counts_.done;
    counts_ = counts;
    if (!moved || phase_ != RunPhase::Sending) return;
    add_sample();
}

void RunReporter::expect_photos(long long photos) {
    std::lock_guard lock(mutex_);
    unprepared_ += photos;
}

void RunReporter::prepared(long long bytes) {
    std::lock_guard lock(mutex_);
    // Stops at 0, so preparing more photos than were announced cannot make the count negative.
    if (unprepared_ > 0) --unprepared_;
    bytes_waiting_ += bytes;
}

void RunReporter::sending(const std::string& name) {
    {
        std::lock_guard lock(mutex_);
        in_flight_.push_back(name);
        waiting_.erase(name);
    }
    status();
}

// The bytes leave the waiting sum whether the photo was sent or failed: with 10 MB waiting, a
// failed photo of 4 MB leaves 6 MB and adds nothing to the bytes sent. Only one entry of the name
// is taken out of those under way. No record is made here, so the new figures go out with the next
// one.
void RunReporter::finished(const std::string& name, long long bytes, bool sent) {
    std::lock_guard lock(mutex_);
    const auto found = std::find(in_flight_.begin(), in_flight_.end(), name);
    if (found != in_flight_.end()) in_flight_.erase(found);
    waiting_.erase(name);
    answer_waits_.erase(name);
    bytes_waiting_ = std::max(0LL, bytes_waiting_ - bytes);
    if (sent) bytes_sent_ += bytes;
}

void RunReporter::retry_waiting(const std::string& name, int attempt, int attempts,
                                double seconds) {
    {
        std::lock_guard lock(mutex_);
        const auto found = waiting_.find(name);
        if (seconds <= 0) {
            // The attempt goes now; the status line says what the run does instead.
            if (found == waiting_.end()) return;
            waiting_.erase(found);
        } else {
            // Rounded up, so 2.3 s and then 2.1 s both show as 3 and make one record; 1.9 s shows
            // as 2 and makes another.
            const auto whole = static_cast<long long>(std::ceil(seconds));
            const bool same_second = found != waiting_.end() && found->second.attempt == attempt &&
                                     found->second.shown == whole;
            // Stored even when no record follows, so that figures() counts down to the latest
            // deadline. A new attempt number gets its record even at the same whole second.
            waiting_[name] = Waiting{attempt, attempts, elapsed() + seconds, whole};
            if (same_second) return;
        }
    }
    status();
}

void RunReporter::answer_waiting(const std::string& name, double seconds) {
    {
        std::lock_guard lock(mutex_);
        const auto found = answer_waits_.find(name);
        // 0 is a wait that has just begun, so only a negative value ends it.
        if (seconds < 0) {
            if (found == answer_waits_.end()) return;
            answer_waits_.erase(found);
        } else {
            // Kept as a starting moment, from which figures() can work out the wait at any later
            // time.
            const double since = elapsed() - seconds;
            const bool new_second = found == answer_waits_.end() ||
                                    std::floor(elapsed() - found->second) != std::floor(seconds);
            answer_waits_[name] = since;
            if (!new_second || seconds < ANSWER_WAIT_SHOWN_SECONDS) return;
        }
    }
    status();
}

void RunReporter::set_connection(ConnectionState state, std::optional<double> retry_in) {
    std::lock_guard lock(mutex_);
    // Repeated calls keep the first moment: lost at 40 s and told again at 55 s, the run shows 20
    // s of outage at 60 s.
    if (state == ConnectionState::Lost && !lost_at_) lost_at_ = elapsed();
    if (state == ConnectionState::Connected && lost_at_) {
        lost_at_.reset();
        // Happens only after an outage, so being told Connected again while connected does not
        // throw away the rate's samples.
        samples_.clear();
        if (phase_ == RunPhase::Sending) add_sample();
    }
    connection_ = state;
    retry_in_ = retry_in;
}

}  // namespace lumora
