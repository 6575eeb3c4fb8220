#include "cli/signals.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include <cstdlib>
#else
#include <pthread.h>
#include <unistd.h>
#endif

namespace lumora::cli {
namespace {

// The process's one cancellation flag, and the temporary folders a hard stop must not leave
// behind: signals reach the whole process, so this state is the process's too.
std::atomic<bool> g_cancel_requested{false};
std::mutex g_folders_mutex;
std::vector<std::filesystem::path> g_temporary_folders;

constexpr char CANCEL_NOTE[] =
    "\nCancelling: transfers stop; a photo already sent waits for its answer. Press Ctrl-C again "
    "to stop at once.\n";
constexpr int EXIT_STOPPED = 130;

void remove_temporary_folders() {
    std::lock_guard lock(g_folders_mutex);
    for (const std::filesystem::path& folder : g_temporary_folders) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    g_temporary_folders.clear();
}

// Runs on an ordinary thread (never inside a signal handler), so it may touch the file system.
void on_cancel_signal() {
    if (g_cancel_requested.exchange(true)) {
        remove_temporary_folders();
        std::fflush(stdout);
        _exit(EXIT_STOPPED);
    }
    std::fputs(CANCEL_NOTE, stderr);
    std::fflush(stderr);
}

#if defined(_WIN32)
// Windows calls console-control handlers on a thread of their own, so they may do what the
// POSIX signal thread does.
BOOL WINAPI console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            on_cancel_signal();
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // Windows ends the process moments after a closed console: no time for running
            // transfers, so this is the second Ctrl-C's hard stop straight away.
            g_cancel_requested = true;
            on_cancel_signal();
            return TRUE;
        default:
            return FALSE;
    }
}
#endif

}  // namespace

void install_cancel_signals() {
#if defined(_WIN32)
    ::SetConsoleCtrlHandler(console_event, TRUE);
#else
    // The signals are blocked in every thread (threads started later inherit the mask) and
    // taken by one thread that waits for them.
    static sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::thread([] {
        for (;;) {
            int signal_number = 0;
            if (sigwait(&stop_signals, &signal_number) == 0) on_cancel_signal();
        }
    }).detach();
#endif
}

bool cancel_requested() {
    return g_cancel_requested.load();
}

void watch_temporary_folder(const std::filesystem::path& folder, bool exists) {
    std::lock_guard lock(g_folders_mutex);
    if (exists) {
        g_temporary_folders.push_back(folder);
        return;
    }
    std::erase(g_temporary_folders, folder);
}

}  // namespace lumora::cli
