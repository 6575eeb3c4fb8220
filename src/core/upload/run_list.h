#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/upload/list_check.h"

namespace lumora {

// The service's list as one run reads it while it sends: the photos the service answered as
// stored, in the order it accepted them, and one request of the list shared by every photo that
// asks at once, so that many lost answers cost a few requests, not one each.
class RunList {
  public:
    // Asks the service for its list now (none: null); throws when it cannot be had.
    using Fetch = std::function<std::optional<std::set<std::string>>()>;
    explicit RunList(Fetch fetch) : fetch_(std::move(fetch)) {}

    // The service answered the photo of this name as stored: its place among the run's stores.
    double stored(const std::string& name);
    // Where a photo whose answer is lost now stands: after every store so far, before the next.
    double place_now() const;
    // What the list shows now of the photo `name`, whose answer was lost at `place`, read against
    // the run's stores. Throws when the list cannot be had.
    ListReading::Photo look_up(const std::string& name, double place);
    // An answer of the list asked for after this call began; callers at once share it.
    std::optional<std::set<std::string>> fresh();
    // How many callers of fresh() wait for another's request now.
    std::size_t waiting() const;

  private:
    Fetch fetch_;
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::vector<std::string> stores_;  // in the order the service accepted them
    bool asking_ = false;
    std::size_t waiting_ = 0;
    std::uint64_t answers_ = 0;  // answers had so far
    std::optional<std::set<std::string>> last_;
    std::exception_ptr last_failure_;
};

}  // namespace lumora
