#pragma once

// Sets the console up for what lumora-upload prints: UTF-8 text ("—", "·", "≤") and the escape
// sequences that redraw the status line. A terminal elsewhere takes both as they are; a
// Windows console takes them only when asked, and an older one may refuse the sequences, which
// leaves plain lines.

namespace lumora::cli {

struct ConsoleSetup {
    bool terminal = false;     // standard output is a console or terminal, not a file or pipe
    bool status_line = false;  // the status line can be redrawn in place
};

// Asks the system each time; a redirected standard output gives plain lines.
ConsoleSetup set_up_console();

// set_up_console once for the process; later calls give the first answer.
ConsoleSetup prepare_console();

}  // namespace lumora::cli
