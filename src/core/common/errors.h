#pragma once

#include <stdexcept>
#include <string>

namespace lumora {

// A failure whose message is meant for the user, shown as it is.
class Failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* CANCELLED_MESSAGE = "Cancelled";

// The user cancelled: work in progress stopped on purpose. Never retried, never a photo's fault.
class Cancelled : public Failure {
  public:
    Cancelled() : Failure(CANCELLED_MESSAGE) {}
};

// A failure that may pass if the same thing is tried again (a download that ended early).
class TransientFailure : public Failure {
  public:
    using Failure::Failure;
};

}  // namespace lumora
