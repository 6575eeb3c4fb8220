#pragma once

// Runs a shell command line for a test and collects what it prints.

#include <string>

namespace lumora::testing {

struct CommandOutcome {
    int exit_code = -1;  // -1 when the command could not run or did not exit normally
    std::string output;  // standard output (add 2>&1 to the command for standard error too)
};

CommandOutcome run_shell_command(const std::string& command);

}  // namespace lumora::testing
