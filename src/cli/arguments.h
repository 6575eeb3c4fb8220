#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace lumora::cli {

enum class Command { Help, Version, Health, Validate, Upload, Watch, Drive, Compress };

// What the command line asks for. Paths are kept exactly as typed.
struct Arguments {
    Command command = Command::Help;
    std::string event_code;
    std::string email;
    std::string max_size = "2mb";
    bool json = false;                  // upload, watch, drive: progress and summary as JSON lines
    bool rename_taken = false;          // upload, watch, drive: a taken name's photo gets a new one
    std::vector<std::string> operands;  // FOLDER, FOLDER_URL, or SOURCE and TARGET
};

// Bad usage: the message says what is wrong; the caller adds the usage text.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The words after the program name.
Arguments parse_arguments(const std::vector<std::string>& words);

// The short usage text printed after bad usage, and the longer one for --help.
std::string usage_text();
std::string help_text();

}  // namespace lumora::cli
