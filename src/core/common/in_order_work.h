#pragma once

// Work on a numbered list on several threads, handed back in list order: while the caller
// deals with item i, the workers already prepare the items after it, never more than a fixed
// number ahead and, when given a byte bound, never more than its bytes at once, so memory stays
// bounded. The work lives for one run; destroying it drops the items not yet started and waits
// for the started ones.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/common/ordered_budget.h"
#include "core/common/task_pool.h"

namespace lumora {

// What the items under way may hold in memory together.
template <typename Result>
struct ItemBytes {
    std::uint64_t budget = 0;  // 0: no bound
    // The most that preparing item i holds at once; asked on the worker before it starts.
    std::function<std::uint64_t(long long)> while_prepared;
    // What a prepared result holds until it is taken.
    std::function<std::uint64_t(const Result&)> once_prepared;
    // Runs on a worker about to wait for room or for an item (to give back memory it keeps from
    // one item to the next).
    std::function<void()> before_waiting;
};

template <typename Result>
class InOrderWork {
  public:
    // prepare(i) for i = 0 .. count - 1 runs on `workers` threads, at most `ahead` items beyond
    // the one taken last (at least one per worker), and within `bytes` when it has a budget:
    // items start preparing in order, each once what it may hold fits beside the others.
    InOrderWork(long long count, int workers, int ahead, std::function<Result(long long)> prepare,
                ItemBytes<Result> bytes = {})
        : count_(count),
          ahead_(ahead < workers ? workers : ahead),
          prepare_(std::move(prepare)),
          bytes_(std::move(bytes)),
          budget_(bytes_.budget),
          pool_(workers, bytes_.before_waiting) {}

    ~InOrderWork() {
        budget_.close();  // a worker waiting for room lets go before the pool waits for it
        pool_.close();
    }
    InOrderWork(const InOrderWork&) = delete;
    InOrderWork& operator=(const InOrderWork&) = delete;

    // The result of item `index`, which must be the next one in order. Blocks until it is ready;
    // an exception that prepare let out rethrows here. The result's bytes leave the budget.
    Result take(long long index) {
        while (submitted_ < count_ && submitted_ <= index + ahead_) {
            long long item = submitted_++;
            pool_.submit([this, item] { return Done{item, run(item)}; });
        }
        auto found = ready_.find(index);
        while (found == ready_.end()) {
            std::optional<Done> done = pool_.next_finished();
            if (!done) throw std::logic_error("an item was taken out of order");
            ready_.emplace(done->item, std::move(done->held));
            found = ready_.find(index);
        }
        Held held = std::move(found->second);
        ready_.erase(found);
        budget_.release(held.bytes);
        return std::move(held.result);
    }

  private:
    struct Held {
        Result result;
        std::uint64_t bytes = 0;  // in the budget until taken
    };
    struct Done {
        long long item;
        Held held;
    };
    struct Closed {};  // the work ended while the item waited for room; never taken

    Held run(long long item) {
        if (bytes_.budget == 0) return {prepare_(item), 0};
        const std::uint64_t most = bytes_.while_prepared ? bytes_.while_prepared(item) : 0;
        if (!budget_.reserve(item, most, bytes_.before_waiting)) throw Closed{};
        try {
            Held held{prepare_(item), 0};
            held.bytes = bytes_.once_prepared ? bytes_.once_prepared(held.result) : 0;
            budget_.change(most, held.bytes);
            return held;
        } catch (...) {
            budget_.release(most);
            throw;
        }
    }

    long long count_;
    long long ahead_;
    std::function<Result(long long)> prepare_;
    ItemBytes<Result> bytes_;
    long long submitted_ = 0;
    std::map<long long, Held> ready_;  // finished before their turn
    OrderedBudget budget_;
    TaskPool<Done> pool_;  // last: closes before the rest goes
};

}  // namespace lumora
