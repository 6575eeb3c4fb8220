#include "cli/signals.h"

#include <atomic>
#include <csignal>

#if defined(_WIN32)
#include <io.h>
#include <stdlib.h>
#else
#include <unistd.h>
#endif

namespace lumora::cli {
namespace {

// Written from a signal handler, so it must be a lock-free atomic; it is the process's one
// cancellation flag.
std::atomic<bool> g_cancel_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr char CANCEL_NOTE[] =
    "\nCancelling: running transfers finish first. Press Ctrl-C again to stop at once.\n";

void on_cancel_signal(int /*signal*/) {
    if (g_cancel_requested.exchange(true)) _exit(130);
        // Only async-signal-safe calls here.
#if defined(_WIN32)
    _write(2, CANCEL_NOTE, sizeof CANCEL_NOTE - 1);
    std::signal(SIGINT, on_cancel_signal);
#else
    [[maybe_unused]] const auto written = write(2, CANCEL_NOTE, sizeof CANCEL_NOTE - 1);
#endif
}

}  // namespace

void install_cancel_signals() {
#if defined(_WIN32)
    std::signal(SIGINT, on_cancel_signal);
    std::signal(SIGTERM, on_cancel_signal);
#else
    struct sigaction action {};
    action.sa_handler = on_cancel_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

bool cancel_requested() {
    return g_cancel_requested.load();
}

}  // namespace lumora::cli
