#pragma once

#include <QString>

namespace lumora {

// How many characters at the start of a log line its wrapped lines start under: the line's
// leading spaces and its mark (a position "[12/40] " or a list's "- "), so a wrapped line lines
// up with the text after the mark. A line without a mark hangs two characters further in than
// its first line, so its continuation never reads as a line of its own.
qsizetype hanging_indent_length(const QString& line);

// The characters of that indent as the line's own, for measuring it in the log's font.
QString hanging_indent_text(const QString& line);

}  // namespace lumora
