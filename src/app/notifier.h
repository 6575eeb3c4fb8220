#pragma once

#include <QString>
#include <memory>

class QWidget;

namespace lumora {

// Tells the desktop how a long task ended while the window was in the background. Tests pass
// their own.
class Notifier {
  public:
    virtual ~Notifier() = default;
    virtual void notify(const QString& title, const QString& text) = 0;
};

// The desktop's own notifications: the system tray's message where there is a tray, otherwise
// the freedesktop notification service over D-Bus (Linux); nothing where neither is there.
std::unique_ptr<Notifier> make_desktop_notifier(QWidget* window);

}  // namespace lumora
