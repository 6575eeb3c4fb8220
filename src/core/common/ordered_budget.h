#pragma once

// A budget of bytes that numbered work items hold while under way, granted strictly in the
// items' order: item i is granted before item i + 1, so the item that its taker waits for is
// never the one left without room while later ones hold it.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace lumora {

class OrderedBudget {
  public:
    explicit OrderedBudget(std::uint64_t limit) : limit_(limit) {}

    // Waits until every item before `index` was granted and `bytes` fit beside the bytes held
    // (an item larger than the whole budget waits until nothing is held, then goes alone), then
    // holds them. `before_waiting` runs, unlocked, once before the first wait. False once closed.
    bool reserve(long long index, std::uint64_t bytes,
                 const std::function<void()>& before_waiting = {});
    // An item that held `from` holds `to` now; a growth is held without waiting.
    void change(std::uint64_t from, std::uint64_t to);
    void release(std::uint64_t bytes) { change(bytes, 0); }
    // Every wait returns false from now on.
    void close();

    std::uint64_t held() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t limit_;
    std::uint64_t held_ = 0;
    long long next_ = 0;  // the item granted next
    bool closed_ = false;
};

}  // namespace lumora
