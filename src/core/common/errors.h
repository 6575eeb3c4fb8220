#pragma once

#include <stdexcept>
#include <string>

namespace lumora {

// A failure whose message is meant for the user, shown as it is.
class Failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace lumora
