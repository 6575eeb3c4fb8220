// The local service's command line: asking for help is an answer, not a failure.

#include <gtest/gtest.h>

#include <string>

#include "support/build_paths.h"
#include "support/shell_command.h"

namespace lumora::testing {
namespace {

// Runs the service with these arguments; standard error is dropped.
CommandOutcome run_devserver(const std::string& arguments) {
    return run_shell_command("'" + devserver_program().string() + "' " + arguments +
                             " 2>/dev/null");
}

TEST(DevServerCommandLine, HelpPrintsTheUsageAndSucceeds) {
    for (const char* arguments : {"--help", "-h", "--port 0 --help"}) {
        SCOPED_TRACE(arguments);
        const CommandOutcome outcome = run_devserver(arguments);
        EXPECT_EQ(outcome.exit_code, 0);
        EXPECT_EQ(outcome.output.rfind("usage: lumora-devserver --port N", 0), 0u)
            << outcome.output;
    }
}

TEST(DevServerCommandLine, BadArgumentsFailWithStatusTwoAndNothingOnStdout) {
    for (const char* arguments : {"--frobnicate", "--port", "--port x --cert c --key k",
                                  "--port 0 --download-bandwidth fast"}) {
        SCOPED_TRACE(arguments);
        const CommandOutcome outcome = run_devserver(arguments);
        EXPECT_EQ(outcome.exit_code, 2);
        EXPECT_EQ(outcome.output, "");
    }
}

}  // namespace
}  // namespace lumora::testing
