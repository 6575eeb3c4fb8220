#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumora::devserver {

// Every request the API endpoints received, for tests to read back.
class RequestLog {
  public:
    void add(nlohmann::json entry);
    nlohmann::json entries(const std::string& path_filter = "") const;  // empty = all
    void clear();

  private:
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> entries_;
};

}  // namespace lumora::devserver
