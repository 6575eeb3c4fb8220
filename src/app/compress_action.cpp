// The Tools tab's action: checks, confirmation and the compression run.

#include <string>
#include <vector>

#include "app/activity_panel.h"
#include "app/main_window.h"
#include "app/path_text.h"
#include "app/run_texts.h"
#include "app/task_runner.h"
#include "app/tools_panel.h"
#include "core/common/text_lines.h"
#include "core/photo/folder_compress.h"

namespace lumora {

// Checks in order that no task runs, that a source is chosen and that a target is chosen, and
// stops at the first that fails. It then takes copies of the choices and has the photos counted;
// the confirmation follows from the count's answer.
void MainWindow::start_compress() {
    if (runner_->busy()) {
        dialogs_->information(QStringLiteral("Busy"), QStringLiteral("A task is already running."));
        return;
    }
    if (!tools_->source()) {
        dialogs_->warning(QStringLiteral("Compress"),
                          QStringLiteral("Choose a source folder first."));
        return;
    }
    if (!tools_->target()) {
        dialogs_->warning(QStringLiteral("Compress"),
                          QStringLiteral("Choose a target folder first."));
        return;
    }
    const QString label = tools_->size_label();
    const std::string quality_key = tools_->size_key();
    const std::filesystem::path source = *tools_->source();
    const std::filesystem::path target = *tools_->target();

    // Counted off the UI thread; the run starts with the values of the press.
    count_before_start(
        source, [this, label, quality_key, source, target](const FolderPhotos& photos) {
            // Asked again, because another task may have started while the photos were being
            // counted.
            if (runner_->busy()) return;
            // An error comes before the zero test, so a folder that could not be read is not
            // reported as one without images.
            if (photos.error) {
                dialogs_->warning(QStringLiteral("Compress"), *photos.error);
                return;
            }
            if (photos.count == 0) {
                dialogs_->warning(QStringLiteral("Compress"),
                                  QStringLiteral("No image files found in the source folder."));
                return;
            }
            confirm_compress(source, target, label, quality_key, photos.count);
        });
}

void MainWindow::confirm_compress(const std::filesystem::path& source,
                                  const std::filesystem::path& target, const QString& label,
                                  const std::string& quality_key, long long count) {
    const QString shown_target = shown_path(target);
    // Asked before the run log is opened or the bar moves, so a "no" leaves nothing to undo.
    if (!dialogs_->ask_yes_no(
            QStringLiteral("Confirm compress"),
            QStringLiteral("Compress ") + QString::number(count) + QStringLiteral(" image(s) to ") +
                label + QStringLiteral(" and write to:\n") + shown_target + QStringLiteral("?"))) {
        return;
    }

    open_run_log();
    activity_->animate_bar();
    // The run works with the folders and size of this moment, whatever is chosen later.
    runner_->start([this, source, target, quality_key, on_progress = progress_lines(),
                    cancelled = runner_->cancel_check()]() -> TaskRunner::Finish {
        // The compression and its summary lines are made in the task. Widgets are left to the
        // returned step, which carries its own copies of the results.
        const CompressSummary summary =
            compress_folder(source, target, quality_key, on_progress, cancelled);
        const std::vector<std::string> lines = compress_summary_lines(summary, quality_key, target);
        return [this, summary, lines] {
            const QString report = QString::fromStdString(join_lines(lines));
            // Ends the animation and leaves a determinate bar at 0.
            activity_->stop_bar(0);
            // The status line has room for one line, so it takes the report's first: "A\nB" shows
            // "A".
            set_status(report.section(QLatin1Char('\n'), 0, 0));
            // Closing the run log yields the folder that the report dialog is given below, so it
            // has to come before the report is shown.
            const std::filesystem::path log_folder = close_run_log(lines);
            log(QString());
            log(report);
            // A cancelled run also ends here with a summary, so the report is told whether
            // cancelling was requested.
            RunReport shown = compress_report(summary, report, runner_->cancel_requested());
            shown.log_folder = log_folder;
            dialogs_->report(shown);
        };
    });
    log(QStringLiteral("Compress started — ") + QString::number(count) +
        QStringLiteral(" file(s) to ") + label + QStringLiteral(" → ") + shown_target);
}

}  // namespace lumora
