/*
 * Shows a short desktop message in whichever way the running desktop offers.
 * make_desktop_notifier() tries each way once, when it is called, and the notifier it returns
 * keeps to that choice.
 */
#include "app/notifier.h"

#include <QIcon>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

#ifdef LUMORA_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#endif

namespace lumora {
namespace {

// Used for both the message and the timer that hides the icon, so the two end together.
constexpr int MESSAGE_MS = 10000;

class TrayNotifier : public Notifier {
  public:
    // The window is also the QObject parent of tray_, which is a member, so the notifier must be
    // destroyed before the window deletes its children.
    explicit TrayNotifier(QWidget* window) : tray_(window->windowIcon(), window) {}
    void notify(const QString& title, const QString& text) override {
        // The icon is shown only for the message's time, so no lasting tray entry is left.
        tray_.show();
        tray_.showMessage(title, text, QSystemTrayIcon::Information, MESSAGE_MS);
        // With tray_ as the context, a pending hide is dropped if the notifier goes first.
        QTimer::singleShot(MESSAGE_MS, &tray_, &QSystemTrayIcon::hide);
    }

  private:
    QSystemTrayIcon tray_;
};

#ifdef LUMORA_HAVE_QTDBUS
// org.freedesktop.Notifications.Notify, sent without waiting for its answer.
class FreedesktopNotifier : public Notifier {
  public:
    void notify(const QString& title, const QString& text) override {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        // The argument types must match the D-Bus signature: 0U goes out unsigned and replaces no
        // earlier message, while -1 goes out signed and leaves the duration to the server.
        call << QStringLiteral("Lumora") << 0U << QStringLiteral("lumora") << title << text
             << QStringList() << QVariantMap() << -1;
        QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
    }
};
#endif

class SilentNotifier : public Notifier {
  public:
    void notify(const QString&, const QString&) override {}
};

}  // namespace

std::unique_ptr<Notifier> make_desktop_notifier(QWidget* window) {
    if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages()) {
        return std::make_unique<TrayNotifier>(window);
    }
#ifdef LUMORA_HAVE_QTDBUS
    if (QDBusConnection::sessionBus().isConnected()) {
        return std::make_unique<FreedesktopNotifier>();
    }
#endif
    return std::make_unique<SilentNotifier>();
}

}  // namespace lumora
