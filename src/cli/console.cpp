#include "cli/console.h"

#include <cstdio>

namespace lumora::cli {
namespace {

void write_line(std::FILE* stream, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

}  // namespace

void Console::out(const std::string& line) {
    std::lock_guard lock(mutex_);
    write_line(stdout, line);
}

void Console::err(const std::string& line) {
    std::lock_guard lock(mutex_);
    std::fflush(stdout);
    write_line(stderr, line);
}

}  // namespace lumora::cli
