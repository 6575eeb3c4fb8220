// The Upload tab's actions: the Drive scan and the upload run, from their checks to their ends.

#include <QPushButton>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/activity_panel.h"
#include "app/assignment_form.h"
#include "app/main_window.h"
#include "app/path_text.h"
#include "app/run_texts.h"
#include "app/task_runner.h"
#include "app/upload_panel.h"
#include "core/common/size_limits.h"
#include "core/net/service.h"
#include "core/upload/drive_import.h"
#include "core/upload/drive_record.h"
#include "core/upload/name_collisions.h"
#include "core/upload/summary.h"
#include "core/upload/upload_folder.h"
#include "core/upload/upload_ledger.h"
#include "core/watch/folder_watch.h"

namespace lumora {
namespace {

// Drive photos sharing a file name, by their paths in the Drive folder. Records whose path cannot
// be read are left to the import, which reports them.
std::vector<SameName> drive_same_names(const Json& records) {
    std::vector<std::filesystem::path> paths;
    try {
        for (const Json& record : records) paths.emplace_back(drive_local_relative_path(record));
    } catch (const std::exception&) {
        // One unreadable record gives up the check for the whole list, not just for that record.
        return {};
    }
    std::vector<SameName> same;
    // A collision holds two positions in paths, which are turned back into the texts the
    // confirmation shows.
    for (const NameCollision& collision : find_name_collisions(paths)) {
        same.push_back({QString::fromStdString(paths[collision.first].string()),
                        QString::fromStdString(paths[collision.later].string())});
    }
    return same;
}

// The failed files of a run again, as the next run takes them: files of the folder, or the
// Drive records that the failure names point at.
void keep_only(UploadPlan& plan, const std::vector<std::filesystem::path>& failed) {
    if (plan.drive) {
        std::set<std::string> names;
        // The generic form has forward slashes on every system: on Windows "a\b.jpg" becomes
        // "a/b.jpg", so the names compare as plain text with those of the records.
        for (const auto& file : failed) names.insert(file.generic_string());
        plan.drive_images = drive_records_named(plan.drive_images, names);
        plan.count = static_cast<long long>(plan.drive_images.size());
    } else {
        plan.files.clear();
        for (const auto& file : failed) {
            // A folder that could not be read is reported like a file; it is no photo to send.
            std::error_code error;
            // This overload gives false instead of throwing, so a file that has vanished since the
            // run is dropped as well.
            if (std::filesystem::is_regular_file(file, error)) plan.files.push_back(file);
        }
        plan.count = static_cast<long long>(plan.files.size());
    }
    // These lists serve the confirmation question, which a retry does not ask again.
    plan.same_names.clear();
    plan.taken_names.clear();
    plan.keep_watching = false;  // a retry sends the failed photos only
}

}  // namespace

// The checks go from cheap to specific: an idle runner, a validated assignment, then a link. The
// scan runs on the task thread, and its result comes back as a finishing step on the UI thread.
void MainWindow::scan_drive() {
    if (runner_->busy()) {
        dialogs_->information(QStringLiteral("Busy"), QStringLiteral("A task is already running."));
        return;
    }
    if (!assignment_->assignment()) {
        if (assignment_->fields_ready()) {
            // The scan does not resume by itself once validation ends; the user has to ask again,
            // as the status says.
            assignment_->validate(true);
            set_status(QStringLiteral("Validating assignment — scan again when ready."));
        } else {
            dialogs_->warning(QStringLiteral("Google Drive"),
                              QStringLiteral("Validate your event code and email first."));
        }
        return;
    }
    const QString url = photos_->drive_url();
    if (url.isEmpty()) {
        dialogs_->warning(QStringLiteral("Google Drive"),
                          QStringLiteral("Paste a Google Drive folder URL first."));
        return;
    }

    // Set before start(), which emits busy_changed straight away, so a listener called from there
    // already finds it set.
    scanning_ = true;
    activity_->animate_bar();
    // The body gets its own copies of the values it needs, as it runs off the UI thread. It uses
    // this only inside the steps it returns, and those run on the UI thread.
    runner_->start([this, settings = services_.settings,
                    event_code = assignment_->assignment()->event_code,
                    email = assignment_->assignment()->email, url,
                    cancelled = runner_->cancel_check()]() -> TaskRunner::Finish {
        Json answer = lumora::scan_drive_folder(settings, event_code, email, url.toStdString());
        // Cancel is looked at only after the scan has returned; an answer that arrives after a
        // cancel is thrown away.
        if (cancelled()) return [this] { finish_drive_cancelled(); };
        return [this, answer = std::move(answer), url] { finish_drive_scan(answer, url); };
    });
    // The finishing step is queued for the UI thread, which is still busy with this call, so the
    // end message cannot overtake this one.
    const QString text = QStringLiteral("Scanning Google Drive folder…");
    set_status(text);
    log(text);
}

void MainWindow::finish_drive_scan(const Json& answer, const QString& url) {
    scanning_ = false;
    activity_->stop_bar(0);
    photos_->apply_scan(answer, url);
    const QString message = QString::fromStdString(drive_scan_message(answer));
    set_status(message);
    log(message);
    // The runner has already ended busy when a finishing step runs, so the button is judged
    // against an idle window.
    refresh_upload_button();
}

// Does not touch the photos panel, so the result of an earlier scan stays as it was.
void MainWindow::finish_drive_cancelled() {
    scanning_ = false;
    activity_->stop_bar(0);
    const QString text = QStringLiteral("Google Drive scan cancelled.");
    set_status(text);
    log(text);
    refresh_upload_button();
}

// Fills a plan from the panel and hands it to confirm_upload(). A Drive plan is complete at once,
// since the scan already delivered its records; a folder plan must be counted first and is
// confirmed from the callback.
void MainWindow::start_upload() {
    if (runner_->busy()) return;
    const auto& assignment = assignment_->assignment();
    if (!assignment) {
        if (assignment_->fields_ready()) {
            assignment_->validate(true);
            set_status(
                QStringLiteral("Validating assignment — click Start upload again when ready."));
        } else {
            dialogs_->warning(QStringLiteral("Upload"),
                              QStringLiteral("Enter your 8-digit event code and full email, then "
                                             "validate your assignment."));
        }
        return;
    }
    // A null quality means the event has no such setting. The confirmation text dereferences it,
    // so no plan may get that far without one.
    if (assignment->quality == nullptr) {
        dialogs_->error(QStringLiteral("Photo quality required"),
                        QStringLiteral("This event has no photo quality setting (Original / 1/2/3 "
                                       "MB).\nAsk the event admin to set Photo quality before "
                                       "uploading."));
        return;
    }

    UploadPlan plan;
    plan.drive = photos_->using_drive();
    if (plan.drive) {
        if (photos_->drive_images().empty()) {
            dialogs_->warning(QStringLiteral("Upload"),
                              QStringLiteral("Scan a Google Drive folder first."));
            return;
        }
        plan.drive_images = photos_->drive_images();
        plan.drive_folder_name = photos_->drive_folder_name();
        plan.count = static_cast<long long>(plan.drive_images.size());
        plan.same_names = drive_same_names(plan.drive_images);
        confirm_upload(std::move(plan));
        return;
    }
    if (!photos_->folder()) {
        dialogs_->warning(QStringLiteral("Upload"), QStringLiteral("Choose a photo folder first."));
        return;
    }
    // The folder is counted again now, off the UI thread: it may have changed since it was chosen.
    plan.folder = *photos_->folder();
    plan.keep_watching = photos_->keep_watching();
    // The callback owns a copy of the plan, fills in the results of the count and then moves the
    // plan on, so it is good for one call only.
    count_before_start(
        plan.folder,
        [this, plan](const FolderPhotos& photos) mutable {
            if (photos.error) {
                dialogs_->warning(QStringLiteral("Upload"), *photos.error);
                return;
            }
            // An empty folder is acceptable when watching, as photos may still arrive: a count of
            // 0 stops here only with watching off.
            if (photos.count == 0 && !plan.keep_watching) {
                dialogs_->warning(QStringLiteral("Upload"),
                                  QStringLiteral("No image files found in the selected folder."));
                return;
            }
            plan.count = photos.count;
            plan.same_names = photos.same_names;
            plan.taken_names = photos.taken_names;
            confirm_upload(std::move(plan));
        },
        taken_name_check());
}

void MainWindow::confirm_upload(UploadPlan plan) {
    // The assignment may have changed while the folder was counted.
    const auto& assignment = assignment_->assignment();
    // Ends without a message, and the quality test also guards the dereference in the question
    // below.
    if (runner_->busy() || !assignment || assignment->quality == nullptr) return;
    const UploadSource source{plan.drive, plan.drive
                                              ? QString::fromStdString(plan.drive_folder_name)
                                              : shown_path(plan.folder)};
    QString question = upload_confirmation(source, plan.count,
                                           QString::fromStdString(assignment->event_name_text()),
                                           *assignment->quality, plan.same_names, plan.taken_names);
    if (plan.keep_watching) question += QStringLiteral("\n\n") + watch_note();
    if (!dialogs_->ask_yes_no(QStringLiteral("Start upload"), question)) {
        return;
    }

    // The run works with the values of this moment only.
    plan.request.assignment = *assignment;
    plan.request.settings = services_.settings;
    plan.request.sleep = services_.sleep;
    // May be null, when no ledger file is configured or it could not be opened.
    plan.request.ledger = ledger();
    run_upload(std::move(plan));
}

// Gathers what decides whether a name is taken: the names the service reports, the local ledger
// and the event code. Without an assignment the check goes back with its default values.
TakenNameCheck MainWindow::taken_name_check() {
    TakenNameCheck check;
    const auto& assignment = assignment_->assignment();
    if (!assignment) return check;
    check.on_service = assignment->uploaded_names;
    check.ledger = ledger();
    check.event_code = assignment->event_code;
    return check;
}

std::shared_ptr<UploadLedger> MainWindow::ledger() {
    // Opened on first use and shared from then on. An empty path returns before the attempt is
    // marked, so it does not use up the single try.
    if (ledger_tried_ || services_.ledger_file.empty()) return ledger_;
    // Marked before opening, so a failure counts too: the ledger stays null and the message is
    // logged once, not at every upload.
    ledger_tried_ = true;
    try {
        ledger_ = std::make_shared<UploadLedger>(services_.ledger_file);
        if (!ledger_->warning().empty()) log(QString::fromStdString(ledger_->warning()));
    } catch (const std::exception& failure) {
        log(QStringLiteral("The upload ledger cannot be opened, so a different photo of a taken "
                           "name cannot be told apart: ") +
            QString::fromStdString(failure.what()));
    }
    return ledger_;
}

// Both first runs and retries start here. A retry brings the request of the run before it, so the
// progress and cancel callbacks are set anew while the assignment, settings and ledger carry over.
void MainWindow::run_upload(UploadPlan plan) {
    open_run_log();
    plan.request.progress = run_progress();
    // Reads the runner's shared flag, which start() clears, so the cancel of an earlier run does
    // not stop this one.
    plan.request.cancel_check = runner_->cancel_check();
    activity_->start_run(plan.count, plan.drive);
    runner_->start([this, plan]() -> TaskRunner::Finish {
        // The order of the cases matters. A file list, which only keep_only() fills, wins over the
        // folder, so a retry of 3 failed photos sends those 3 and not everything beside them.
        UploadSummary summary =
            plan.drive
                ? upload_drive_images(plan.drive_images, plan.drive_folder_name, plan.request)
            : !plan.files.empty() ? upload_files(plan.files, plan.folder, plan.request)
            : plan.keep_watching  ? watch_folder(plan.folder, plan.request)
                                  : upload_folder(plan.folder, plan.request);
        // The plan goes along with the summary, because finish_upload() builds a retry from it.
        return [this, summary = std::move(summary), plan] { finish_upload(summary, plan); };
    });
    const QString source = plan.drive ? QStringLiteral("Google Drive \"") +
                                            QString::fromStdString(plan.drive_folder_name) +
                                            QStringLiteral("\"")
                                      : QStringLiteral("this PC");
    // The number is filled into its own piece of text before the pieces are joined, so a "%1" in a
    // Drive folder name stays as it is.
    log(QStringLiteral("Upload started — ") + QString::number(plan.count) +
        QStringLiteral(" file(s) from ") + source +
        QStringLiteral(" (adaptive workers, default max %1)")
            .arg(services_.settings.upload_workers) +
        (plan.keep_watching ? QStringLiteral(", then watching the folder for new photos")
                            : QString()));
}

void MainWindow::finish_upload(const UploadSummary& summary, const UploadPlan& plan) {
    activity_->end_run(summary.cancelled);
    set_status(upload_end_status(summary));
    // The report goes to the run's log line by line, then to the activity log as one entry.
    const std::filesystem::path log_folder = close_run_log(summary_lines(summary));
    log(QString());
    log(QString::fromStdString(format_summary(summary)));
    // A Drive run has no local folder, so its report gets an empty path.
    RunReport report = upload_report(summary, plan.drive ? std::filesystem::path() : plan.folder);
    report.log_folder = log_folder;
    const ReportAnswer answer = dialogs_->report(report);
    // The runner is checked again because another task may have begun while the report was open;
    // start() would then block the UI thread until that task ended.
    if (answer.files.empty() || runner_->busy()) return;
    // "Retry failed photos" or "Upload under a new name": exactly those, with the assignment of
    // the run they failed in.
    UploadPlan retry = plan;
    keep_only(retry, answer.files);
    // Tells the two answers apart: true sends the photos under new names, false sends them again
    // as they were.
    retry.request.rename_taken = answer.rename;
    // Goes straight to the run without a new confirmation. If none of the files is left to send,
    // the count is 0 and nothing starts; otherwise the retry ends here again and can offer its own
    // failures.
    if (retry.count > 0) run_upload(std::move(retry));
}

}  // namespace lumora
