#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace lumora {

// The threads of one piece of work, each running its loop until the loop returns; joined
// however their owner ends. The loops decide when to stop (a queue that closes, a flag).
class WorkerThreads {
  public:
    WorkerThreads() = default;
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;
    ~WorkerThreads() { join(); }

    // One more thread; throws std::system_error when the system refuses it.
    void start(std::function<void()> loop);
    // Up to `count` more threads running `loop`; how many started. The system refusing one
    // after the first ends the starting quietly (the others do the work); refusing the first
    // throws std::system_error.
    std::size_t start_up_to(std::size_t count, const std::function<void()>& loop);
    // Waits for every loop to return.
    void join();
    std::size_t running() const { return threads_.size(); }

  private:
    std::vector<std::thread> threads_;
};

}  // namespace lumora
