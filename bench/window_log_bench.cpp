// How long the activity log takes to take a long run's lines: 10,000 entries (a third long
// enough to wrap) appended to the shown log at the window's size, with the event loop served
// after every entry as a run's records arrive. Prints the total time, the slowest single entry
// among the last thousand (what a line costs once the log is long) and the longest pause of the
// event loop, then the time to select and copy the whole log. The same entries in a bare
// QPlainTextEdit (the log before it wrapped with a hanging indent) give the figure to compare
// with, under the same load.

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/activity_panel.h"

using namespace lumora;

namespace {

QString entry(int i, int count) {
    const QString position = QStringLiteral("[%1/%2] ").arg(i + 1).arg(count);
    if (i % 3 == 0) {
        return position + QStringLiteral(
                              "FAIL — day%1/IMG_%2.jpg: the Lumora service did not "
                              "answer within 120 s; the photo goes again when the "
                              "run is retried (%3 uploaded, 1 failed, 0 skipped)")
                              .arg(i / 500)
                              .arg(i)
                              .arg(i);
    }
    return position + QStringLiteral("OK — day%1/IMG_%2.jpg").arg(i / 500).arg(i);
}

struct Figures {
    double total_ms = 0;
    double slowest_late_ms = 0;
    double longest_pause_ms = 0;
    double copy_ms = 0;
    qsizetype copied = 0;
};

// Shows `window` at the log's size in the window, appends `count` entries through `append`
// with the event loop served after each, then selects and copies the whole of `log`.
template <typename Log>
Figures measure(QWidget& window, const std::function<void(const QString&)>& append, Log& log,
                int count) {
    window.resize(796, 320);
    window.show();
    QCoreApplication::processEvents();
    Figures figures;
    QElapsedTimer total;
    total.start();
    qint64 slowest_late = 0;
    qint64 longest_pause = 0;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer one;
        one.start();
        append(entry(i, count));
        QCoreApplication::processEvents();
        const qint64 spent = one.nsecsElapsed();
        longest_pause = std::max(longest_pause, spent);
        if (i >= count - 1000) slowest_late = std::max(slowest_late, spent);
    }
    figures.total_ms = static_cast<double>(total.nsecsElapsed()) / 1e6;
    figures.slowest_late_ms = static_cast<double>(slowest_late) / 1e6;
    figures.longest_pause_ms = static_cast<double>(longest_pause) / 1e6;

    QElapsedTimer copy;
    copy.start();
    QTextCursor all(log.document());
    all.select(QTextCursor::Document);
    log.setTextCursor(all);
    log.copy();
    figures.copied = QApplication::clipboard()->text().size();
    figures.copy_ms = static_cast<double>(copy.nsecsElapsed()) / 1e6;
    window.hide();
    return figures;
}

void print(const char* what, const Figures& figures, int count) {
    std::printf("%s\n", what);
    std::printf("  total, event loop served:   %8.1f ms (%.3f ms an entry)\n", figures.total_ms,
                figures.total_ms / count);
    std::printf("  slowest of the last 1000:   %8.2f ms\n", figures.slowest_late_ms);
    std::printf("  longest event-loop pause:   %8.2f ms\n", figures.longest_pause_ms);
    std::printf("  select all and copy:        %8.1f ms (%lld characters)\n", figures.copy_ms,
                static_cast<long long>(figures.copied));
}

}  // namespace

int main(int argc, char** argv) {
    int count = 10000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf(
                "usage: window_log_bench [ENTRIES]\n"
                "Appends ENTRIES log entries (default 10000) to the shown activity log,\n"
                "offscreen, and prints the total time, the slowest entry of the last thousand,\n"
                "the longest event-loop pause and the time to select and copy the whole log.\n");
            return 0;
        }
        count = std::max(1, std::atoi(argv[i]));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    ActivityPanel panel(font);
    const Figures log = measure(
        panel, [&](const QString& line) { panel.append_log(line); }, *panel.log(), count);

    QWidget plain_window;
    auto* plain = new QPlainTextEdit(&plain_window);
    plain->setFont(font);
    plain->setReadOnly(true);
    plain->setUndoRedoEnabled(false);
    plain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    (new QVBoxLayout(&plain_window))->addWidget(plain);
    const Figures bare = measure(
        plain_window, [&](const QString& line) { plain->appendPlainText(line); }, *plain, count);

    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("entries appended: %d\n", count);
    print("activity log (hanging indent):", log, count);
    print("bare QPlainTextEdit, for comparison:", bare, count);
    std::printf("machine load average (1 min): %.2f\n", load[0]);
    return 0;
}
