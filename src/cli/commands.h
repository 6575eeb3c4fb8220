#pragma once

#include <filesystem>
#include <functional>

#include "cli/arguments.h"
#include "cli/console.h"
#include "core/common/callbacks.h"
#include "core/startup/config.h"

namespace lumora::cli {

// Exit statuses of lumora-upload.
inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_FILES_FAILED = 1;
inline constexpr int EXIT_BAD_USAGE = 2;
inline constexpr int EXIT_RUN_FAILED = 3;
inline constexpr int EXIT_CANCELLED = 130;

// What every command runs with.
struct CommandContext {
    const Settings& settings;
    Console& console;
    CancelFn cancel_check;
    // The working directory the program was started in: relative paths on the command line mean
    // what they meant there, even after start-up has moved the working directory.
    std::filesystem::path launch_directory;
    // Told of a Drive import's temporary folder while it exists, so a hard stop removes it.
    std::function<void(const std::filesystem::path& folder, bool exists)> temporary_folder;
    // Where each run leaves its log; none are written when empty.
    std::filesystem::path run_log_folder;
};

// Runs the command; the exit status.
int run_command(const Arguments& arguments, const CommandContext& context);

}  // namespace lumora::cli
