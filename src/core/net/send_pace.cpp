#include "core/net/send_pace.h"

#include <algorithm>
#include <utility>

namespace lumora {
namespace {

constexpr double BYTES_PER_MB = 1048576.0;
// A piece holds a tenth of a second's bytes at the limit, at least 1 KiB.
constexpr double PIECE_SECONDS = 0.1;
constexpr double MIN_PIECE_BYTES = 1024;
// Time the limit lets the connections make up for after a pause of theirs (an answer awaited,
// a photo being prepared); a longer idle time is not made up.
constexpr double BURST_SECONDS = 0.25;

}  // namespace

double bytes_per_second_of_megabytes(double megabytes_per_second) {
    return std::max(0.0, megabytes_per_second) * BYTES_PER_MB;
}

SendPace::SendPace(double bytes_per_second, ClockFn clock, SleepFn sleep)
    : clock_(clock ? std::move(clock) : ClockFn(steady_seconds)),
      sleep_(sleep ? std::move(sleep) : SleepFn(real_sleep)),
      limit_(std::max(0.0, bytes_per_second)) {}

void SendPace::set_limit(double bytes_per_second) {
    limit_ = std::max(0.0, bytes_per_second);
}

double SendPace::limit() const {
    return limit_;
}

std::size_t SendPace::piece(std::size_t wanted) const {
    const double rate = limit_;
    if (rate <= 0) return wanted;
    const auto most = static_cast<std::size_t>(std::max(MIN_PIECE_BYTES, rate * PIECE_SECONDS));
    return std::max<std::size_t>(1, std::min(wanted, most));
}

void SendPace::wait_for(std::size_t bytes, double rate) {
    const double now = clock_();
    const double burst = std::max(MIN_PIECE_BYTES, rate * BURST_SECONDS);
    if (refilled_at_) tokens_ = std::min(burst, tokens_ + (now - *refilled_at_) * rate);
    refilled_at_ = now;
    tokens_ -= static_cast<double>(bytes);
    // The debt is slept off here; the next refill counts this sleep's time and settles it.
    if (tokens_ < 0) sleep_(-tokens_ / rate);
}

void SendPace::take(std::size_t bytes) {
    const double rate = limit_;
    // The bytes are counted and the observer told within the turn, so that no other connection's
    // wait moves the clock in between: whoever reads the clock when told sees exactly the bytes
    // that the time passed let out, and is told of them in order.
    std::lock_guard turn(turn_);
    if (rate > 0 && bytes > 0) {
        wait_for(bytes, rate);
    } else {
        // Without a limit nothing is saved up for a later one.
        tokens_ = 0;
        refilled_at_.reset();
    }
    const long long out = out_ += static_cast<long long>(bytes);
    std::lock_guard lock(observer_mutex_);
    if (observer_) observer_(out);
}

long long SendPace::bytes_out() const {
    return out_;
}

void SendPace::observe(Observer observer) {
    std::lock_guard lock(observer_mutex_);
    observer_ = std::move(observer);
}

}  // namespace lumora
