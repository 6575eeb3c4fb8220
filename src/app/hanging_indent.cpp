#include "app/hanging_indent.h"

#include <QRegularExpression>

namespace lumora {
namespace {

// Leading spaces, then at most one mark: "[done/total] " or a list's "- ".
const QRegularExpression& mark_pattern() {
    static const QRegularExpression pattern(QStringLiteral("^( *)(\\[\\d+/\\d+\\] |- )?"));
    return pattern;
}

constexpr qsizetype UNMARKED_HANG = 2;

}  // namespace

qsizetype hanging_indent_length(const QString& line) {
    const QRegularExpressionMatch match = mark_pattern().match(line);
    if (match.capturedLength(2) > 0) return match.capturedLength(0);
    return match.capturedLength(1) + UNMARKED_HANG;
}

QString hanging_indent_text(const QString& line) {
    const qsizetype length = hanging_indent_length(line);
    // A line shorter than its hang never wraps; spaces stand in for what it lacks.
    return line.left(length).leftJustified(length, QLatin1Char(' '));
}

}  // namespace lumora
