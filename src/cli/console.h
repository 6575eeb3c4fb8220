#pragma once

#include <mutex>
#include <string>

namespace lumora::cli {

// Whole lines to stdout or stderr, one writer at a time and flushed at once, so that lines
// reported from several threads never mix. On a terminal one status line can stand below them,
// redrawn in place. Every line goes out with its control characters escaped, wherever the output
// goes (a terminal, a pipe, a file): names come from outside, and in a pipe or a CI log an escape
// sequence acts as soon as someone reads it there, and a line break in a name forges a line.
class Console {
  public:
    void out(const std::string& line);
    void err(const std::string& line);
    // The program's own text of several lines: each line as out() writes it.
    void out_lines(const std::string& text);
    void err_lines(const std::string& text);
    // A JSON line as it is: the JSON text escapes its own control characters.
    void out_json(const std::string& line);

    // Draws (or replaces) the status line below the printed lines; an empty text removes it.
    // Only for a terminal: it moves the cursor with carriage returns and erase sequences.
    void status(const std::string& text);

  private:
    void clear_status();
    void draw_status();

    std::mutex mutex_;
    std::string status_;
};

// Whether standard output is a terminal that takes the status line's escape sequences (the
// status line is drawn only there).
bool stdout_is_terminal();

}  // namespace lumora::cli
