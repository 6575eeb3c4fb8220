#include "app/message_box.h"

#include <QFontMetrics>

#include "app/unbroken_addresses.h"

namespace lumora {
namespace {

// The frame's buttons and margins beside the title, and the box's icon beside the text.
constexpr int TITLE_ROOM = 160;

}  // namespace

QString as_sentence(const QString& text) {
    for (int i = 0; i < text.size(); ++i) {
        if (text[i].isSpace()) continue;
        if (!text[i].isLower()) return text;
        QString sentence = text;
        sentence[i] = text[i].toUpper();
        return sentence;
    }
    return text;
}

std::unique_ptr<QMessageBox> make_message_box(QWidget* parent, QMessageBox::Icon icon,
                                              const QString& title, const QString& text) {
    auto box = std::make_unique<QMessageBox>(
        icon, title, with_unbroken_addresses(as_sentence(text)), QMessageBox::Ok, parent);
    // The text's label is what sets a message box's width.
    const int title_width = QFontMetrics(box->font()).horizontalAdvance(title) + TITLE_ROOM;
    box->setStyleSheet(
        QStringLiteral("QMessageBox QLabel#qt_msgbox_label { min-width: %1px; }").arg(title_width));
    return box;
}

}  // namespace lumora
