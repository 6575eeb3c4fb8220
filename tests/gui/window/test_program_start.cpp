// The program's start-up failures: they end the program before the window, naming the cause.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/build_paths.h"
#include "support/shell_command.h"
#include "support/temp_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

using Outcome = testing::CommandOutcome;

// Runs the program with a changed environment and no display, so no window can open.
Outcome run_program(const std::string& environment) {
    const fs::path program = lumora::testing::binary_dir() / "lumora";
    // env first drops the display variables and then sets the case's assignments, so a case can
    // count on its own values. timeout stops a program that hangs after 20 seconds and exits with
    // 124, which fails the check for 1. Standard error is joined to standard output because the
    // checks search a single text.
    return testing::run_shell_command("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                      environment + " timeout 20 '" + program.string() + "' 2>&1");
}

TEST(ProgramStart, FailuresEndStartUpWithTheirCauseOnStderr) {
    if (!fs::exists(lumora::testing::binary_dir() / "lumora")) {
        GTEST_SKIP() << "the lumora program is not built in this build folder";
    }
    testing::TempFolder folder("lumora-start");
    // A folder cannot be made beneath a plain file whatever the user's rights, so this case fails
    // the same way even when the tests run as root.
    testing::write_file(folder / "not-a-folder", "a file where the home folder should be");
    struct Case {
        const char* name;
        std::string environment;
        const char* cause;
    };
    // The first case has a usable home folder, which leaves the setting as the cause.
    const std::vector<Case> cases = {
        {"a number setting that does not parse",
         "HOME='" + folder.path().string() + "' UPLOAD_WORKERS=many", "UPLOAD_WORKERS"},
        {"a data folder that cannot be made", "HOME='" + (folder / "not-a-folder").string() + "'",
         "not-a-folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run_program(c.environment);
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_NE(outcome.output.find("lumora: cannot start: "), std::string::npos)
            << outcome.output;
        EXPECT_NE(outcome.output.find(c.cause), std::string::npos) << outcome.output;
    }
}

}  // namespace
}  // namespace lumora
