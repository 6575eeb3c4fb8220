#pragma once

#include <filesystem>

#include "core/common/callbacks.h"
#include "core/startup/config.h"

namespace lumora {

class Dialogs;
class Notifier;

// What the window needs from outside; tests pass their own.
struct AppServices {
    Settings settings;
    std::filesystem::path prefs_file;  // the preferences file
    Dialogs* dialogs = nullptr;        // not owned; the real dialogs when null
    SleepFn sleep = real_sleep;        // back-off waits of upload runs
    bool check_connection = true;      // tests may skip the start-up health check
    // The upload ledger's file; without one, runs cannot tell a different photo of a taken name.
    std::filesystem::path ledger_file;
    // Where each run leaves its log; without one, runs leave none.
    std::filesystem::path run_log_folder;
    // Where runs of this user claim what they send (see run_claim.h); without one, the window's
    // runs claim nothing.
    std::filesystem::path claims_folder;
    Notifier* notifier = nullptr;    // not owned; the desktop's notifications when null
    ClockFn clock = steady_seconds;  // how long a task took, for its notification
};

}  // namespace lumora
