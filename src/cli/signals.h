#pragma once

namespace lumora::cli {

// Ctrl-C and SIGTERM set the cancellation flag (the Cancel button's meaning: the run stops at
// its next cancel check); a second one ends the process at once with status 130.
void install_cancel_signals();

// Whether a cancellation signal has arrived.
bool cancel_requested();

}  // namespace lumora::cli
