#include "cli/console_setup.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace lumora::cli {

ConsoleSetup set_up_console() {
    ConsoleSetup setup;
#if defined(_WIN32)
    // Messages on standard error reach the console even when standard output is redirected,
    // so the code page is set whenever there is a console at all.
    ::SetConsoleOutputCP(CP_UTF8);
    HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    setup.terminal = output != INVALID_HANDLE_VALUE && ::GetConsoleMode(output, &mode) != 0;
    if (setup.terminal) {
        setup.status_line =
            (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
            ::SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    }
#else
    setup.terminal = ::isatty(STDOUT_FILENO) != 0;
    setup.status_line = setup.terminal;
#endif
    return setup;
}

ConsoleSetup prepare_console() {
    static const ConsoleSetup setup = set_up_console();
    return setup;
}

}  // namespace lumora::cli
