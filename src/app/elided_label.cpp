/*
 * Keeps the full text apart from the text on screen: a new text, elide mode or size cuts the shown
 * string afresh from full_text_, so a label that grows again gets back what it had lost.
 */
#include "app/elided_label.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QStyle>

namespace lumora {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    // With an ignored width the layout may squeeze the label below its hint.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    set_full_text(text);
}

void ElidedLabel::set_full_text(const QString& text) {
    full_text_ = text;
    // Read out whole, however little of it fits on screen.
    setAccessibleName(text);
    show_fitting_text();
}

void ElidedLabel::set_elide_mode(Qt::TextElideMode mode) {
    elide_mode_ = mode;
    show_fitting_text();
}

void ElidedLabel::set_tone(Tone tone) {
    if (tone == tone_) return;
    tone_ = tone;
    const char* name = tone == Tone::Error ? "error" : tone == Tone::Attention ? "attention" : "";
    setProperty("tone", QString::fromLatin1(name));
    // A style sheet rule that selects on a property isn't applied again when the property changes,
    // hence the unpolish and polish.
    style()->unpolish(this);
    style()->polish(this);
    update();
}

QSize ElidedLabel::minimumSizeHint() const {
    return {1, QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    // Measured on the full text, since the hint would otherwise shrink with each cut.
    return {metrics.horizontalAdvance(full_text_) + 2 * margin(), QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    show_fitting_text();
}

void ElidedLabel::show_fitting_text() {
    // Only the first line shows; the rest stays in the tooltip.
    const QString first_line = full_text_.section(QLatin1Char('\n'), 0, 0);
    const int room = contentsRect().width() - 2 * margin();
    const QString shown = QFontMetrics(font()).elidedText(first_line, elide_mode_, room);
    QLabel::setText(shown);
    // For "a\nb" the label shows "a", which differs, so the tooltip holds both lines.
    setToolTip(shown == full_text_ ? QString() : full_text_);
}

}  // namespace lumora
