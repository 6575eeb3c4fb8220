#pragma once

#include <mutex>
#include <string>

namespace lumora::cli {

// Whole lines to stdout or stderr, one writer at a time and flushed at once, so that lines
// reported from several threads never mix.
class Console {
  public:
    void out(const std::string& line);
    void err(const std::string& line);

  private:
    std::mutex mutex_;
};

}  // namespace lumora::cli
