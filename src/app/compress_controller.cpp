/*
 * Takes a compression from the button press to its report, in steps that hand over to each other.
 * start() checks the choices and has the photos counted, confirm() asks and launches the task, and
 * the step the task returns closes everything on the UI thread. While running_ is true, records
 * from the board reach the activity panel and the window title. The desk's work is shared, so
 * running_ also tells whether a failure belongs to this run.
 */
#include "app/compress_controller.h"

#include <utility>

#include "app/activity_panel.h"
#include "app/background_work.h"
#include "app/board_watch.h"
#include "app/dialogs.h"
#include "app/path_text.h"
#include "app/run_texts.h"
#include "app/task_desk.h"
#include "app/task_glance.h"
#include "app/tools_panel.h"
#include "core/common/text_lines.h"
#include "core/photo/folder_compress.h"

namespace lumora {

CompressController::CompressController(TaskDesk& desk, ToolsPanel& tools, QObject* parent)
    : QObject(parent),
      desk_(desk),
      tools_(tools),
      board_(new BoardWatch([this](const ProgressRecord& record) { show_record(record); }, this)) {
    connect(&tools_, &ToolsPanel::compress_requested, this, &CompressController::start);
    connect(&tools_, &ToolsPanel::cancel_requested, &desk_, &TaskDesk::cancel);
    connect(&desk_.work(), &BackgroundWork::busy_changed, &tools_, &ToolsPanel::set_busy);
    connect(&desk_.work(), &BackgroundWork::failed, this, [this](const QString& message) {
        // The signal comes from the desk's work for any task that throws, so it is left alone when
        // no compression is running.
        if (!running_) return;
        // What the run said before it failed still shows.
        board_->stop();
        // Cleared only after the board stops, because show_record() drops whatever arrives while
        // this is false.
        running_ = false;
        desk_.report_failure(message);
    });
}

void CompressController::start() {
    if (desk_.refuse_when_busy()) return;
    Dialogs& dialogs = desk_.dialogs();
    if (!tools_.source()) {
        dialogs.warning(QStringLiteral("Compress"),
                        QStringLiteral("Choose a source folder first."));
        return;
    }
    if (!tools_.target()) {
        dialogs.warning(QStringLiteral("Compress"),
                        QStringLiteral("Choose a target folder first."));
        return;
    }
    // Copied before the count begins, since the panel's choices can change while it runs. Both
    // folders were checked above, so they can be dereferenced.
    const QString label = tools_.size_label();
    const std::string quality_key = tools_.size_key();
    const std::filesystem::path source = *tools_.source();
    const std::filesystem::path target = *tools_.target();

    // Counted off the UI thread; the run starts with the values of the press.
    desk_.count_before_start(source, [this, label, quality_key, source,
                                      target](const FolderPhotos& photos) {
        // Another task may have started during the count, which makes the busy check at the press
        // out of date.
        if (desk_.busy()) return;
        if (photos.error) {
            desk_.dialogs().warning(QStringLiteral("Compress"), *photos.error);
            return;
        }
        if (photos.count == 0) {
            desk_.dialogs().warning(QStringLiteral("Compress"),
                                    QStringLiteral("No image files found in the source folder."));
            return;
        }
        confirm(source, target, label, quality_key, photos.count);
    });
}

void CompressController::confirm(const std::filesystem::path& source,
                                 const std::filesystem::path& target, const QString& label,
                                 const std::string& quality_key, long long count) {
    // Made into text once, for both the question and the log line at the end.
    const QString shown_target = shown_path(target);
    if (!desk_.dialogs().ask_yes_no(
            QStringLiteral("Confirm compress"),
            QStringLiteral("Compress ") + QString::number(count) + QStringLiteral(" image(s) to ") +
                label + QStringLiteral(" and write to:\n") + shown_target + QStringLiteral("?"))) {
        return;
    }

    // Set only after a Yes, so a refusal leaves the log, the bar and the title as they were.
    running_ = true;
    desk_.open_run_log();
    desk_.activity().start_run(count, false);
    desk_.glance().begin();
    desk_.glance().progress(0, count);
    BackgroundWork& work = desk_.work();
    // The board must exist before the task starts, because the task carries its sink to the worker
    // thread.
    ProgressSink on_progress = board_->start();
    // The run works with the folders and size of this moment, whatever is chosen later.
    work.start_task([this, source, target, quality_key, on_progress = std::move(on_progress)](
                        const CancelFn& cancelled) -> BackgroundWork::Finish {
        // Runs on the worker thread and works from copied values; the widgets are touched only in
        // the step returned below.
        const CompressSummary summary =
            compress_folder(source, target, quality_key, on_progress, cancelled);
        const QString status = QString::fromStdString(compress_end_status(summary, quality_key));
        const std::vector<std::string> lines = compress_summary_lines(summary, quality_key, target);
        const QString text = QString::fromStdString(join_lines(lines));
        return [this, summary, status, text, lines] {
            // Stopped while running_ is still true, so the last records show before the bar is
            // emptied and the report is logged.
            board_->stop();
            running_ = false;
            // A compression leaves the bar empty (only an upload's stays full).
            desk_.activity().stop_bar(0);
            desk_.set_status(status);
            // The cancel flag still speaks of this run here, as it is cleared only when the next
            // task starts.
            RunReport report = compress_report(summary, text, desk_.work().cancel_requested());
            // The run log gets the report once, line by line, before the activity log shows it.
            report.log_folder = desk_.close_run_log(lines);
            desk_.log(QString());
            desk_.log(text);
            desk_.glance().end(report.title + QLatin1Char('\n') + status);
            // Comes last because a dialog can hold this step until it is closed; by then the log,
            // the status and the title are final.
            desk_.dialogs().report(report);
        };
    });
    // start_task() returns at once, and the board is read by a timer on this same thread, so this
    // line is logged before any record of the run.
    desk_.log(QStringLiteral("Compress started — ") + QString::number(count) +
              QStringLiteral(" file(s) to ") + label + QStringLiteral(" → ") + shown_target);
}

void CompressController::show_record(const ProgressRecord& record) {
    if (!running_) return;
    desk_.activity().show_record(record);
    const RunFigures& figures = record.figures;
    // Counts from other phases stay out of the title; while compressing, 3 done of 12 becomes
    // progress(3, 12).
    if (figures.phase == RunPhase::Compressing) {
        desk_.glance().progress(figures.counts.done, figures.counts.total);
    }
}

}  // namespace lumora
