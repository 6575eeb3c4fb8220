#pragma once

// A damaged photo can make the image library warn thousands of times. A tally gathers the
// warnings given on its thread while it lives (one photo's preparation), so that they make one
// line of a run's log: how many there were, and the first few different ones.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/photo/library_warnings.h"

namespace lumora {

class LibraryWarningTally {
  public:
    // How many different warnings are kept, and how long each may be.
    static constexpr std::size_t KEPT = 3;
    static constexpr std::size_t KEPT_BYTES = 200;

    LibraryWarningTally();

    long long count() const { return count_; }
    const std::vector<std::string>& first() const { return first_; }
    // The first ones on one line, "; " between them.
    std::string first_joined() const;

  private:
    void take(std::string_view line);

    long long count_ = 0;
    std::vector<std::string> first_;
    LibraryWarningSink sink_;  // last: it feeds the members above
};

}  // namespace lumora
