/*
 * Blocks the calling thread for a fractional number of seconds; zero or less returns at once.
 */
#include <chrono>
#include <thread>

#include "core/common/callbacks.h"

namespace lumora {

void real_sleep(double seconds) {
    if (seconds <= 0) return;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace lumora
