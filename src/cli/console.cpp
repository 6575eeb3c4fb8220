/*
 * Prints whole lines around a status line that ends without a newline. Each public call takes the
 * mutex, erases the status, writes its text and draws the status again. The two private helpers
 * rely on that lock being held already.
 */
#include "cli/console.h"

#include <cstdio>

#include "cli/console_setup.h"

namespace lumora::cli {
namespace {

constexpr char ERASE_LINE[] = "\r\033[K";

void write_text(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

void write_line(std::FILE* stream, const std::string& line) {
    write_text(stream, line);
    std::fputc('\n', stream);
    std::fflush(stream);
}

}  // namespace

void Console::clear_status() {
    // With no status standing, no escape sequence is written, so plain redirected output gets
    // none.
    if (status_.empty()) return;
    write_text(stdout, ERASE_LINE);
}

void Console::draw_status() {
    if (status_.empty()) return;
    write_text(stdout, status_);
    std::fflush(stdout);
}

void Console::out(const std::string& line) {
    std::lock_guard lock(mutex_);
    clear_status();
    write_line(stdout, line);
    draw_status();
}

void Console::err(const std::string& line) {
    std::lock_guard lock(mutex_);
    clear_status();
    // The erasure must leave stdout's buffer before the line goes to the other stream.
    std::fflush(stdout);
    write_line(stderr, line);
    draw_status();
}

void Console::status(const std::string& text) {
    std::lock_guard lock(mutex_);
    clear_status();
    status_ = text;
    draw_status();
    // An empty text makes draw_status return before its own flush, so the erasure is pushed out
    // here.
    std::fflush(stdout);
}

bool stdout_is_terminal() {
    return prepare_console().status_line;
}

}  // namespace lumora::cli
