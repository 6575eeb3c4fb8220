#include "app/message_box.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>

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
    // A strut across the box's grid widens it for the title. A minimum width on the text's label
    // would replace the label's own (its whole unwrapped line) and cut a longer text short.
    const int title_width = QFontMetrics(box->font()).horizontalAdvance(title) + TITLE_ROOM;
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        grid->addItem(new QSpacerItem(title_width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    return box;
}

}  // namespace lumora
