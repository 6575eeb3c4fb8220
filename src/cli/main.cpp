// lumora-upload: the headless twin of the desktop tool, over the same engine and start-up.

#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/arguments.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/console_setup.h"
#include "cli/signals.h"
#include "core/startup/bootstrap.h"
#include "core/startup/config.h"
#include "core/upload/run_log.h"

#ifndef LUMORA_VERSION
#define LUMORA_VERSION "0.0.0"
#endif

int main(int argc, char** argv) {
    using namespace lumora;
    using namespace lumora::cli;
    // Comes before the first output, since even a usage error prints through the console.
    prepare_console();
    Console console;

    Arguments arguments;
    try {
        arguments = parse_arguments(command_line_arguments(argc, argv));
    } catch (const UsageError& problem) {
        console.err(std::string("lumora-upload: ") + problem.what());
        // The leading line break becomes an empty first line in err_lines, which sets the usage
        // text apart from the error.
        console.err_lines("\n" + usage_text() + "Run \"lumora-upload --help\" for more.");
        return EXIT_BAD_USAGE;
    }
    // Help and version are answered before the settings load, so settings that fail to load cannot
    // block them.
    if (arguments.command == Command::Help) {
        console.out_lines(help_text());
        return EXIT_DONE;
    }
    if (arguments.command == Command::Version) {
        console.out(std::string("lumora-upload ") + LUMORA_VERSION);
        return EXIT_DONE;
    }

    // Start-up as in the window: the environment step (which may move the working directory),
    // then the settings.
    std::error_code ec;
    // Taken before setup_environment can move the working directory. With the error code, a failed
    // lookup leaves an empty path instead of throwing outside the try blocks.
    const std::filesystem::path launch_directory = std::filesystem::current_path(ec);
    setup_environment();
    // A pointer, because the settings are bound inside the try block but used after it.
    const Settings* loaded = nullptr;
    try {
        loaded = &init_settings();
    } catch (const std::exception& failure) {
        console.err(std::string("error: ") + failure.what());
        return EXIT_BAD_USAGE;
    }

    // Must precede run_command: threads started before the signals are blocked would not inherit
    // the mask.
    install_cancel_signals();
    const CommandContext context{*loaded,
                                 console,
                                 [] { return cancel_requested(); },
                                 launch_directory,
                                 watch_temporary_folder,
                                 default_run_log_folder()};
    // A separate try, so that a failed run returns EXIT_RUN_FAILED while a settings failure above
    // counts as bad usage.
    try {
        return run_command(arguments, context);
    } catch (const std::exception& failure) {
        console.err(std::string("error: ") + failure.what());
        return EXIT_RUN_FAILED;
    }
}
