#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>

#include "core/common/callbacks.h"

namespace lumora {

// The pace of the photo bytes a run sends, shared by all its connections: a token bucket that
// holds them, together, to a speed limit (none when the limit is 0), and a count of the bytes
// that went out, for the rate shown while a photo is still under way. Thread-safe; the limit
// may change at any time and holds from the next bytes on.
class SendPace {
  public:
    explicit SendPace(double bytes_per_second = 0, ClockFn clock = steady_seconds,
                      SleepFn sleep = real_sleep);

    // 0 or less: no limit.
    void set_limit(double bytes_per_second);
    double limit() const;

    // How many of `wanted` bytes one piece may hold, so that each wait stays short (a tenth of a
    // second's worth at the limit) and Cancel is looked at between pieces.
    std::size_t piece(std::size_t wanted) const;

    // Waits until `bytes` more may go out under the limit, then counts them as gone. The
    // connections take turns, so that together they keep to the limit.
    void take(std::size_t bytes);

    // The bytes taken so far.
    long long bytes_out() const;

    // Told of the bytes taken so far after every take (from the sending thread, before another
    // connection takes its turn, so the clock then matches the bytes); empty: nobody. Replacing
    // it waits for a call under way. The observer must not take bytes itself.
    using Observer = std::function<void(long long bytes_out)>;
    void observe(Observer observer);

  private:
    // Under turn_.
    void wait_for(std::size_t bytes, double rate);

    ClockFn clock_;
    SleepFn sleep_;
    std::atomic<double> limit_;
    std::mutex turn_;  // one connection at a time waits for its bytes and counts them
    double tokens_ = 0;
    std::optional<double> refilled_at_;
    std::atomic<long long> out_{0};
    std::mutex observer_mutex_;
    Observer observer_;
};

// Bytes per second of a limit in MB/s (1 MB = 1,048,576 bytes, as the rate is shown).
double bytes_per_second_of_megabytes(double megabytes_per_second);

}  // namespace lumora
