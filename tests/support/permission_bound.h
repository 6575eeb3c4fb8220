#pragma once

#include <functional>

namespace lumora::testing {

// Runs fn on a thread of its own that file permission bits bind, even when the tests run as the
// superuser: that thread alone gives up the capabilities that override them (threads it starts
// inherit that). Rethrows what fn throws.
void run_bound_by_permissions(const std::function<void()>& fn);

}  // namespace lumora::testing
