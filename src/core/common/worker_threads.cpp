/*
 * Starts the threads of a piece of work and waits for them, going on with fewer when the system
 * refuses more.
 */
#include "core/common/worker_threads.h"

#include <system_error>
#include <utility>

namespace lumora {

void WorkerThreads::start(std::function<void()> loop) {
    threads_.emplace_back(std::move(loop));
}

std::size_t WorkerThreads::start_up_to(std::size_t count, const std::function<void()>& loop) {
    std::size_t started = 0;
    for (; started < count; ++started) {
        try {
            // Each thread gets its own copy of `loop`.
            start(loop);
        } catch (const std::system_error&) {
            if (started == 0) throw;
            break;
        }
    }
    return started;
}

void WorkerThreads::join() {
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
    // Emptied so that running() returns zero afterwards.
    threads_.clear();
}

}  // namespace lumora
