#include "app/accent_focus_ring.h"

#include <QEvent>
#include <QPainter>
#include <QPen>
#include <QPushButton>

namespace lumora {

bool AccentFocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Paint) return QObject::eventFilter(watched, event);
    auto* button = qobject_cast<QPushButton*>(watched);
    if (!button || !button->hasFocus() ||
        button->property("lumoraStyle").toString() != QLatin1String("accent")) {
        return QObject::eventFilter(watched, event);
    }
    // The button as the style sheet draws it, dark border included.
    static_cast<QObject*>(button)->event(event);
    QPainter painter(button);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(Qt::NoBrush);
    // Just inside the 2-pixel border; the pen straddles its path.
    painter.drawRect(QRectF(button->rect()).adjusted(3, 3, -3, -3));
    return true;
}

}  // namespace lumora
