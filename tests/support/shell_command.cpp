/*
 * Runs a command line through popen, gathers its standard output until the pipe closes, and takes
 * the exit code from pclose.
 */
#include "support/shell_command.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace lumora::testing {

CommandOutcome run_shell_command(const std::string& command) {
    CommandOutcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return outcome;
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe)) outcome.output += buffer.data();
    const int status = pclose(pipe);
    // A command ended by a signal has no exit code and gives -1.
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

}  // namespace lumora::testing
