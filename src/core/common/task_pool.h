#pragma once

// A fixed pool of worker threads: tasks start in submission order, results are taken in
// completion order, unstarted tasks can be cancelled, and closing waits for started tasks.
// The pool lives for one run; its threads end when it closes.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/common/worker_threads.h"

namespace lumora {

template <typename Result>
class TaskPool {
  public:
    // `before_idle` runs on a worker, unlocked, whenever it finds no task to start and is about
    // to wait for one (to give back memory it keeps from one task to the next).
    explicit TaskPool(int workers, std::function<void()> before_idle = {});
    ~TaskPool();  // close()
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void submit(std::function<Result()> task);
    // The next finished result, in completion order; absent when every submitted task that will
    // run has been taken (after cancel_pending, the cancelled ones never come). Blocks while a
    // task is still waiting or running. A task that threw rethrows here.
    std::optional<Result> next_finished();
    // Drops the tasks that have not started.
    void cancel_pending();
    // Waits for every started task to end and stops the workers. Tasks that have not started
    // never run; untaken results are dropped. Safe to call more than once.
    void close();

  private:
    struct Finished {
        std::optional<Result> result;
        std::exception_ptr failure;
    };

    void work();

    std::mutex mutex_;
    std::condition_variable task_ready_;    // workers wait for tasks or closing
    std::condition_variable result_ready_;  // the taker waits for results
    std::deque<std::function<Result()>> waiting_;
    std::deque<Finished> finished_;
    std::size_t running_ = 0;
    bool closing_ = false;
    std::function<void()> before_idle_;
    WorkerThreads threads_;
};

template <typename Result>
TaskPool<Result>::TaskPool(int workers, std::function<void()> before_idle)
    : before_idle_(std::move(before_idle)) {
    // The system refusing another thread (no room left for its stack) leaves the pool with
    // those it has, rather than ending the program.
    threads_.start_up_to(static_cast<std::size_t>(workers < 1 ? 1 : workers), [this] { work(); });
}

template <typename Result>
TaskPool<Result>::~TaskPool() {
    close();
}

template <typename Result>
void TaskPool<Result>::submit(std::function<Result()> task) {
    {
        std::lock_guard lock(mutex_);
        if (closing_) return;
        waiting_.push_back(std::move(task));
    }
    task_ready_.notify_one();
}

template <typename Result>
std::optional<Result> TaskPool<Result>::next_finished() {
    std::unique_lock lock(mutex_);
    result_ready_.wait(
        lock, [this] { return !finished_.empty() || (waiting_.empty() && running_ == 0); });
    if (finished_.empty()) return std::nullopt;
    Finished done = std::move(finished_.front());
    finished_.pop_front();
    lock.unlock();
    if (done.failure) std::rethrow_exception(done.failure);
    return std::move(done.result);
}

template <typename Result>
void TaskPool<Result>::cancel_pending() {
    {
        std::lock_guard lock(mutex_);
        waiting_.clear();
    }
    result_ready_.notify_all();
}

template <typename Result>
void TaskPool<Result>::close() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        waiting_.clear();
    }
    task_ready_.notify_all();
    result_ready_.notify_all();
    threads_.join();
    std::lock_guard lock(mutex_);
    finished_.clear();
}

template <typename Result>
void TaskPool<Result>::work() {
    for (;;) {
        std::function<Result()> task;
        {
            std::unique_lock lock(mutex_);
            if (before_idle_ && !closing_ && waiting_.empty()) {
                lock.unlock();
                before_idle_();
                lock.lock();
            }
            task_ready_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
            if (waiting_.empty()) return;  // closing, nothing left to start
            task = std::move(waiting_.front());
            waiting_.pop_front();
            ++running_;
        }
        Finished done;
        try {
            done.result.emplace(task());
        } catch (...) {
            done.failure = std::current_exception();
        }
        task = nullptr;  // release what the task captured before the result is seen
        {
            std::lock_guard lock(mutex_);
            --running_;
            finished_.push_back(std::move(done));
        }
        result_ready_.notify_all();
    }
}

}  // namespace lumora
