#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "devserver/shutdown.h"

namespace lumora::devserver {

// The bandwidth cap of one direction of the line, shared by every request moving bytes that way:
// each chunk books the next free slot and waits until its slot has passed.
class Throttle {
  public:
    explicit Throttle(const Shutdown& shutdown) : shutdown_(shutdown) {}

    void set_rate(std::uint64_t bytes_per_second);
    std::uint64_t rate() const;

    // Waits as long as moving `bytes` takes at the cap. False when stopping.
    bool take(std::size_t bytes);

    // Chunk size that keeps the waits short and the cap smooth.
    static constexpr std::size_t CHUNK = 16 * 1024;

  private:
    const Shutdown& shutdown_;
    mutable std::mutex mutex_;
    std::uint64_t rate_ = 0;
    std::chrono::steady_clock::time_point next_free_{};
};

}  // namespace lumora::devserver
