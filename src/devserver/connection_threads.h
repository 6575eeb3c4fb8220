#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include <httplib.h>

namespace lumora::devserver {

// One thread per connection, so a stalled or slow answer never holds up another client (the
// library's default pool has a fixed size). Finished threads are reaped as new ones start.
class ConnectionThreads : public httplib::TaskQueue {
  public:
    void enqueue(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        reap_finished();
        auto done = std::make_shared<std::atomic<bool>>(false);
        threads_.push_back({std::thread([work = std::move(work), done] {
                                work();
                                done->store(true);
                            }),
                            done});
    }

    void shutdown() override {
        std::list<Worker> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (auto& worker : threads) worker.thread.join();
    }

    ~ConnectionThreads() override { shutdown(); }

  private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void reap_finished() {
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex mutex_;
    std::list<Worker> threads_;
};

}  // namespace lumora::devserver
