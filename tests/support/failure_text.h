#pragma once

#include <functional>
#include <string>

#include "core/common/errors.h"

namespace lumora::testing {

// The message of the Failure the action throws, or "" when it throws none.
inline std::string failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "";
}

}  // namespace lumora::testing
