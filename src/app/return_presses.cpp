/*
 * One event filter, shared by the window's push buttons and owned by the window, turns a plain
 * Return or Enter on an enabled button into a click and consumes the key.
 */
#include "app/return_presses.h"

#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPushButton>
#include <QWidget>

namespace lumora {
namespace {

class ReturnPresses : public QObject {
  public:
    explicit ReturnPresses(QObject* parent) : QObject(parent) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keypad Enter carries the keypad modifier, so that one is ignored; Ctrl+Return still
        // passes through.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (!plain || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)) return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (button == nullptr || !button->isEnabled()) return false;
        button->animateClick();
        return true;
    }
};

}  // namespace

void press_buttons_on_return(QWidget* window) {
    auto* presses = new ReturnPresses(window);
    // Only buttons that exist at this call are covered, so it must follow the building of the
    // window.
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        button->installEventFilter(presses);
    }
}

}  // namespace lumora
