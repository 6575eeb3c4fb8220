#pragma once

#include <filesystem>

namespace lumora::cli {

// Ctrl-C and SIGTERM (on Windows Ctrl-C and Ctrl-Break) set the cancellation flag (the Cancel
// button's meaning: the run stops at its next cancel check); a second one removes the temporary
// folders that still exist and ends the process at once with status 130, and so does closing
// the console window on Windows. Call before any other thread starts.
void install_cancel_signals();

// Whether a cancellation signal has arrived.
bool cancel_requested();

// Keeps the list of temporary folders that a second signal removes (exists: made or gone).
void watch_temporary_folder(const std::filesystem::path& folder, bool exists);

}  // namespace lumora::cli
