/*
 * Rewrites text for display, changing hyphens only inside parts that look like e-mail addresses.
 */
#include "app/unbroken_addresses.h"

#include <QRegularExpression>

namespace lumora {

QString with_unbroken_addresses(const QString& text) {
    if (!text.contains(QLatin1Char('@'))) return text;
    static const QRegularExpression address(QStringLiteral("[^\\s@\"'<>()]+@[^\\s@\"'<>()]+"));
    QString shown = text;
    QRegularExpressionMatchIterator matches = address.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        for (qsizetype i = match.capturedStart(); i < match.capturedEnd(); ++i) {
            // One character replaces one, so the positions matched in the original text stay right
            // in the copy.
            if (shown[i] == QLatin1Char('-')) shown[i] = QChar(0x2011);
        }
    }
    return shown;
}

}  // namespace lumora
