#pragma once

// Work on a numbered list on several threads, handed back in list order: while the caller
// deals with item i, the workers already prepare the items after it, never more than a fixed
// number ahead, so memory stays bounded. The work lives for one run; destroying it drops the
// items not yet started and waits for the started ones.

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/common/task_pool.h"

namespace lumora {

template <typename Result>
class InOrderWork {
  public:
    // prepare(i) for i = 0 .. count - 1 runs on `workers` threads, at most `ahead` items beyond
    // the one taken last (at least one per worker).
    InOrderWork(long long count, int workers, int ahead, std::function<Result(long long)> prepare)
        : count_(count),
          ahead_(ahead < workers ? workers : ahead),
          prepare_(std::move(prepare)),
          pool_(workers) {}

    // The result of item `index`, which must be the next one in order. Blocks until it is ready;
    // an exception that prepare let out rethrows here.
    Result take(long long index) {
        while (submitted_ < count_ && submitted_ <= index + ahead_) {
            long long item = submitted_++;
            pool_.submit([this, item] { return std::pair{item, prepare_(item)}; });
        }
        auto found = ready_.find(index);
        while (found == ready_.end()) {
            std::optional<std::pair<long long, Result>> done = pool_.next_finished();
            if (!done) throw std::logic_error("an item was taken out of order");
            ready_.emplace(std::move(*done));
            found = ready_.find(index);
        }
        Result result = std::move(found->second);
        ready_.erase(found);
        return result;
    }

  private:
    long long count_;
    long long ahead_;
    std::function<Result(long long)> prepare_;
    long long submitted_ = 0;
    std::map<long long, Result> ready_;            // finished before their turn
    TaskPool<std::pair<long long, Result>> pool_;  // last: closes before the rest goes
};

}  // namespace lumora
