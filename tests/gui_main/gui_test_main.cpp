// The main of every window test program: one application object for the whole run, created
// before the tests and destroyed after them, on the offscreen platform unless told otherwise.
// The offscreen screen is a desktop's 1920×1080 (its own default of 800×600 would hold the
// window below its usual size). On Windows the screen file lies in the current folder and is
// named by a relative path: the platform's arguments are split at colons, which would cut a
// "C:\…" path in two.

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

int main(int argc, char** argv) {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
#ifdef _WIN32
    QTemporaryFile screens(QStringLiteral("lumora-test-screens-XXXXXX.json"));
#else
    QTemporaryFile screens;
#endif
    if ((platform.isEmpty() || platform == "offscreen") && screens.open()) {
        screens.write(R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1920,
                          "height": 1080, "logicalDpi": 96, "dpr": 1}]})");
        screens.flush();
        const QString name = QFileInfo(screens.fileName()).absoluteFilePath();
#ifdef _WIN32
        const QString shown = QDir::current().relativeFilePath(name);
#else
        const QString shown = name;
#endif
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + shown.toLocal8Bit());
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
