#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace lumora {

// One line of progress; may be called from any thread.
using ProgressFn = std::function<void(const std::string& line)>;

// Answers whether cancellation was requested; may be called from any thread.
using CancelFn = std::function<bool()>;

// Blocks the calling thread for the given number of seconds (back-off waits).
using SleepFn = std::function<void(double seconds)>;

// The real sleep, for the program; tests pass their own.
void real_sleep(double seconds);

// Seconds on a monotonic clock, from any fixed origin.
using ClockFn = std::function<double()>;

// The real monotonic clock, for the program; tests pass their own.
double steady_seconds();

// The wall clock, for durations and the times shown or written; empty means the system's clock.
using WallClockFn = std::function<std::chrono::system_clock::time_point()>;

}  // namespace lumora
