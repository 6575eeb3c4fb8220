#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace lumora::devserver {

// The latest requests the API endpoints received, for tests to read back; the oldest are
// dropped beyond the limit, so a long-running service does not grow without end.
class RequestLog {
  public:
    explicit RequestLog(std::size_t limit) : limit_(limit) {}

    void add(nlohmann::json entry);
    nlohmann::json entries(const std::string& path_filter = "") const;  // empty = all
    void clear();

  private:
    std::size_t limit_;
    mutable std::mutex mutex_;
    std::deque<nlohmann::json> entries_;
};

}  // namespace lumora::devserver
