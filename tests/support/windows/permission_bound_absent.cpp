// Windows has no POSIX permission bits: the tests that lock files with them skip there before
// they get here.
#include <stdexcept>

#include "support/permission_bound.h"

namespace lumora::testing {

void run_bound_by_permissions(const std::function<void()>&) {
    throw std::runtime_error("POSIX permission bits do not exist on Windows");
}

}  // namespace lumora::testing
