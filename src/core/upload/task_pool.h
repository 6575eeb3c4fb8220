#pragma once

// A fixed pool of worker threads: tasks start in submission order, results are taken in
// completion order, unstarted tasks can be cancelled, and closing waits for started tasks.
// (Header-only template; see task_pool.h's class comment.)

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lumora {

template <typename Result>
class TaskPool {
public:
    explicit TaskPool(int workers);
    ~TaskPool();  // close()
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void submit(std::function<Result()> task);
    // The next finished result, in completion order; absent when every submitted task that will
    // run has been taken (after cancel_pending, the cancelled ones never come).
    std::optional<Result> next_finished();
    // Drops the tasks that have not started.
    void cancel_pending();
    // Waits for every started task to end and stops the workers. Untaken results are dropped.
    void close();
};

}  // namespace lumora
