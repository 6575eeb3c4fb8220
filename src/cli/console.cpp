/*
 * Prints a line by erasing the status line, writing the text and drawing the status again below
 * it, all under one mutex. clear_status and draw_status take no lock themselves, so their callers
 * must hold it. The multi-line forms lock once per line, so another thread's line may fall between
 * two of theirs.
 */
#include "cli/console.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cli/console_setup.h"
#include "core/common/utf8_text.h"

namespace lumora::cli {
namespace {

constexpr char ERASE_LINE[] = "\r\033[K";

void write_text(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

void write_line(std::FILE* stream, const std::string& line) {
    write_text(stream, visible_text(line));
    std::fputc('\n', stream);
    std::fflush(stream);
}

// The lines of the text; a line break at its end starts no further line.
std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // Without a further line break find gives npos, which min cuts to the text's size:
        // "a\n\nb" gives "a", "" and "b".
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (text.empty()) lines.emplace_back();
    return lines;
}

}  // namespace

void Console::clear_status() {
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

void Console::out_json(const std::string& line) {
    std::lock_guard lock(mutex_);
    clear_status();
    write_text(stdout, line);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    draw_status();
}

void Console::out_lines(const std::string& text) {
    for (const std::string& line : text_lines(text)) out(line);
}

void Console::err_lines(const std::string& text) {
    for (const std::string& line : text_lines(text)) err(line);
}

void Console::err(const std::string& line) {
    std::lock_guard lock(mutex_);
    clear_status();
    // Pushes the erase sequence out of stdout's buffer first; otherwise the stderr line could land
    // on the row where the status still stands.
    std::fflush(stdout);
    write_line(stderr, line);
    draw_status();
}

void Console::status(const std::string& text) {
    std::lock_guard lock(mutex_);
    // Must come before the assignment, because it looks at the old status_ to decide whether there
    // is anything to erase.
    clear_status();
    status_ = visible_text(text);
    draw_status();
    // draw_status returns without flushing when the new text is empty, so the erase needs this
    // flush to show.
    std::fflush(stdout);
}

bool stdout_is_terminal() {
    return prepare_console().status_line;
}

}  // namespace lumora::cli
