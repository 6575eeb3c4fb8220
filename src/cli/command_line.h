#pragma once

// The command line's arguments as UTF-8 text. On Windows main's narrow arguments come in the
// code page, which loses a folder named "結婚式" on a Western system: the wide command line is
// read instead.

#include <string>
#include <vector>

namespace lumora::cli {

// The arguments after the program's name.
std::vector<std::string> command_line_arguments(int argc, char** argv);

}  // namespace lumora::cli
