#include "app/activity_log.h"

#include <QFontMetricsF>
#include <QScrollBar>
#include <QStringList>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "app/hanging_indent.h"

namespace lumora {

ActivityLog::ActivityLog(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WordWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { at_end_ = value == bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (at_end_) bar->setValue(maximum);
    });
}

void ActivityLog::append_entry(const QString& entry) {
    for (const QString& line : entry.split(QLatin1Char('\n'))) append_line(line);
}

void ActivityLog::append_line(const QString& line) {
    // A negative first-line indent as wide as the line's margin: the first line starts at the
    // left edge, the wrapped ones under the text after the mark.
    const qreal hang = QFontMetricsF(font()).horizontalAdvance(hanging_indent_text(line));

    QTextBlockFormat format;
    format.setLeftMargin(hang);
    format.setTextIndent(-hang);
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // The first line takes the document's one empty block; later ones add a block, so no
    // empty line follows the last entry.
    if (has_lines_) {
        cursor.insertBlock(format);
    } else {
        cursor.setBlockFormat(format);
        has_lines_ = true;
    }
    cursor.insertText(line);
}

QSize ActivityLog::sizeHint() const {
    return {QTextEdit::sizeHint().width(), height_for_lines(LOG_LINES)};
}

QSize ActivityLog::minimumSizeHint() const {
    return {QTextEdit::minimumSizeHint().width(), height_for_lines(MIN_LOG_LINES)};
}

int ActivityLog::height_for_lines(int lines) const {
    const int chrome = 2 * frameWidth() + 2 * int(document()->documentMargin());
    return QFontMetrics(font()).lineSpacing() * lines + chrome;
}

}  // namespace lumora
