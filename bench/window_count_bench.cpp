// How long the window's UI thread goes without serving events while a big folder is counted:
// once when the folder is chosen, once more before a compression's confirmation. The figure to
// meet is no pause over 100 ms; beside it, the time the same count takes on its own, which is
// how long the window would freeze if it counted on the UI thread.

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/elided_label.h"
#include "app/main_window.h"
#include "core/photo/image_files.h"

namespace fs = std::filesystem;
using namespace lumora;

namespace {

// Answers the choosers with the bench's folders and every question with no.
class BenchDialogs : public Dialogs {
  public:
    // Answers for the coming choosers, first one next. Each chooser uses one up, so main fills the
    // list before it clicks.
    std::vector<QString> folders;
    // Set by either yes/no question and never reset here; it ends the wait for the compression's
    // confirmation.
    bool asked = false;
    void information(const QString&, const QString&) override {}
    void warning(const QString&, const QString&) override {}
    void error(const QString&, const QString&) override {}
    // Answers at once instead of opening a dialog that would wait for a user. The no declines the
    // compression, as only the count before it is of interest.
    bool ask_yes_no(const QString&, const QString&) override {
        asked = true;
        return false;
    }
    bool ask_yes_no_default_no(const QString& title, const QString& text) override {
        return ask_yes_no(title, text);
    }
    // With no folder left it answers as a chooser that was dismissed.
    std::optional<QString> choose_folder(const QString&, const QString&, bool) override {
        if (folders.empty()) return std::nullopt;
        const QString folder = folders.front();
        folders.erase(folders.begin());
        return folder;
    }
    ReportAnswer report(const RunReport&) override { return {}; }
    bool open_folder(const std::filesystem::path&) override { return true; }
};

// Spreads empty files over folders of 500, each made when its first file comes up: 1200 files give
// day0 and day1 with 500 each and day2 with 200.
void make_tree(const fs::path& root, long long files) {
    constexpr long long PER_FOLDER = 500;
    for (long long i = 0; i < files; ++i) {
        const fs::path dir = root / ("day" + std::to_string(i / PER_FOLDER));
        if (i % PER_FOLDER == 0) fs::create_directories(dir);
        // The temporary stream creates the file and closes it in the same statement, so no handles
        // pile up.
        std::ofstream(dir / ("IMG_" + std::to_string(i) + ".jpg"));
    }
}

// Runs the event loop until `done`, with a 5 ms timer; answers the longest gap between its
// ticks in milliseconds.
double longest_pause_ms(const std::function<bool()>& done) {
    // The timer can only tick when the event loop gets to run, so work that blocks this thread
    // shows as a longer gap. An idle loop still reads about 5 ms, the timer's own interval. There
    // is no time limit: `done` has to come true for this to return.
    QElapsedTimer clock;
    clock.start();
    // The start counts as a tick, so a block before the first real one is measured too.
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    timer.start(5);
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // The loop may end without a further tick, so the stretch since the last one is added here.
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return static_cast<double>(longest) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    long long files = 100000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf(
                "usage: window_count_bench [FILES]\n"
                "Counts a generated tree of FILES empty .jpg files (default 100000) in the\n"
                "window, offscreen, and prints the longest pause of the UI thread's event loop\n"
                "while the folder is chosen and before a compression's confirmation (target:\n"
                "no pause over 100 ms), beside the time the count takes on its own.\n");
            return 0;
        }
        files = std::atoll(argv[i]);
    }
    // Has to come before the QApplication, which picks its platform when it is constructed. A
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const fs::path root = fs::temp_directory_path() / "lumora-count-bench";
    // The folder name is fixed, so what an interrupted run left behind would otherwise mix with
    // the new tree.
    fs::remove_all(root);
    make_tree(root / "tree", files);
    // Beside the tree, not inside it, so it plays no part in the count.
    fs::create_directories(root / "target");

    const auto start = std::chrono::steady_clock::now();
    // Counted on this thread with no window yet, which gives the time the pauses are compared
    // with.
    const std::size_t counted = collect_image_files(root / "tree").size();
    const double alone_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    // Declared before the window, which is given a pointer to it, so that it is destroyed after
    // the window.
    BenchDialogs dialogs;
    AppServices services;
    services.prefs_file = root / "upload_prefs.json";
    services.dialogs = &dialogs;
    services.check_connection = false;
    MainWindow window(QFont(), services);
    window.show();
    const QString tree = QString::fromStdString((root / "tree").string());

    // Set before the click, because click() runs the button's handler before it returns.
    dialogs.folders = {tree};
    // The widgets are looked up by object name, so a renamed one in the window has to be renamed
    // here too.
    auto* count_line = window.findChild<ElidedLabel*>(QStringLiteral("fileCountLine"));
    window.findChild<QPushButton*>(QStringLiteral("chooseFolderButton"))->click();
    // The count is over once the line shows anything but this text, which must match the window's
    // own to the letter, the single ellipsis character included.
    const double choose_pause =
        longest_pause_ms([&] { return count_line->full_text() != QStringLiteral("Counting…"); });

    // The order matters: the source button takes the tree and the target button the empty folder.
    dialogs.folders = {tree, QString::fromStdString((root / "target").string())};
    window.findChild<QPushButton*>(QStringLiteral("compressSourceButton"))->click();
    window.findChild<QPushButton*>(QStringLiteral("compressTargetButton"))->click();
    window.findChild<QPushButton*>(QStringLiteral("compressButton"))->click();
    // Waits for the confirmation question, which the dialogs above note and turn down.
    const double compress_pause = longest_pause_ms([&] { return dialogs.asked; });

    // Only the 1 minute average is printed, as a hint of how far other work on the machine may
    // have stretched the pauses.
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("files: %zu counted (%s)\n", counted,
                count_line->full_text().toStdString().c_str());
    std::printf("count on its own:                 %8.1f ms (a UI-thread count froze this long)\n",
                alone_ms);
    std::printf("longest pause, choosing a folder: %8.1f ms (target <= 100): %s\n", choose_pause,
                choose_pause <= 100 ? "met" : "NOT met");
    std::printf("longest pause, before compress:   %8.1f ms (target <= 100): %s\n", compress_pause,
                compress_pause <= 100 ? "met" : "NOT met");
    std::printf("machine load average (1 min): %.2f\n", load[0]);
    fs::remove_all(root);
    // The two pauses alone decide the exit status; the count on its own is there for comparison.
    return choose_pause <= 100 && compress_pause <= 100 ? 0 : 1;
}
