/*
 * Tells whether a photo whose answer was lost is in the service's list. Stores get whole places 0,
 * 1, 2 and a lost answer a half place between them, which look_up() turns back into a position
 * among the stores. Callers of fresh() share one request, with the mutex guarding the stores and
 * the request's state.
 */
#include "core/upload/run_list.h"

#include <algorithm>

namespace lumora {

double RunList::stored(const std::string& name) {
    std::lock_guard lock(mutex_);
    stores_.push_back(name);
    return static_cast<double>(stores_.size() - 1);
}

double RunList::place_now() const {
    std::lock_guard lock(mutex_);
    return static_cast<double>(stores_.size()) - 0.5;
}

std::optional<std::set<std::string>> RunList::fresh() {
    std::unique_lock lock(mutex_);
    // An answer under way was asked for before this call: the one after it is wanted.
    const std::uint64_t wanted = answers_ + (asking_ ? 2 : 1);
    // With 4 answers had and a request under way, 6 is wanted and answer 5 passed over; with none
    // under way, 5 will do. A woken caller still short of its number makes the next request
    // itself.
    while (answers_ < wanted) {
        if (asking_) {
            ++waiting_;
            answered_.wait(lock);
            --waiting_;
            continue;
        }
        asking_ = true;
        // The request runs unlocked, so that stores can be added and other callers can queue
        // meanwhile.
        lock.unlock();
        std::optional<std::set<std::string>> listed;
        std::exception_ptr failure;
        try {
            listed = fetch_();
        } catch (...) {
            // Kept rather than let through, since the flag must be cleared and the waiting callers
            // woken; each of them then throws it too.
            failure = std::current_exception();
        }
        lock.lock();
        asking_ = false;
        ++answers_;
        last_ = std::move(listed);
        last_failure_ = failure;
        answered_.notify_all();
    }
    if (last_failure_) std::rethrow_exception(last_failure_);
    return last_;
}

std::size_t RunList::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

ListReading::Photo RunList::look_up(const std::string& name, double place) {
    const std::optional<std::set<std::string>> listed = fresh();
    std::vector<SentPhoto> sent;
    std::size_t at = 0;
    {
        std::lock_guard lock(mutex_);
        // Place 2.5 becomes 3: three stores go before the photo, which makes `at` its index in
        // `sent` as well.
        const auto before = static_cast<std::size_t>(std::max(0.0, place + 0.5));
        at = std::min(before, stores_.size());
        for (std::size_t i = 0; i < stores_.size(); ++i) {
            if (i == at) sent.push_back({name, false});
            sent.push_back({stores_[i], true});
        }
        if (at == stores_.size()) sent.push_back({name, false});
    }
    return read_list(sent, listed).photos[at];
}

}  // namespace lumora
