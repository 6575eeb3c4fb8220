/*
 * Takes the upload tab from a validated assignment and chosen photos to a finished run, and also
 * runs Drive scans and the connection check. Uploads and scans run as tasks of the shared desk;
 * each returns a closure that does the ending work on the tab. An upload passes through
 * start_upload(), confirm_upload(), run_upload() and finish_upload(), carrying its choices in an
 * UploadPlan, and a retry goes back to run_upload() directly. running_ tells which of its tasks is
 * under way, and progress records, failures and the buttons are judged by it. It therefore has to
 * be set before a task starts and cleared only after the board has stopped.
 */
#include "app/upload_controller.h"

#include <QPushButton>
#include <algorithm>
#include <exception>
#include <set>
#include <system_error>
#include <utility>

#include "app/activity_panel.h"
#include "app/assignment_form.h"
#include "app/background_work.h"
#include "app/board_watch.h"
#include "app/dialogs.h"
#include "app/path_text.h"
#include "app/run_texts.h"
#include "app/speed_limit_control.h"
#include "app/task_desk.h"
#include "app/task_glance.h"
#include "app/upload_panel.h"
#include "core/common/size_limits.h"
#include "core/net/send_pace.h"
#include "core/net/service.h"
#include "core/upload/drive_import.h"
#include "core/upload/drive_record.h"
#include "core/upload/progress_lines.h"
#include "core/upload/rate_text.h"
#include "core/upload/run_claim.h"
#include "core/upload/summary.h"
#include "core/upload/upload_folder.h"
#include "core/upload/upload_ledger.h"
#include "core/watch/folder_watch.h"

namespace lumora {
namespace {

const char* const CANNOT_REACH = "Cannot reach Lumora server — check your internet connection";
const char* const PAUSE_TEXT = "Pause";
const char* const RESUME_TEXT = "Resume";

// The failed files of a run again, as the next run takes them: files of the folder, or the
// Drive records that the failure names point at.
void keep_only(UploadPlan& plan, const std::vector<std::filesystem::path>& failed) {
    // Drive records are matched by name. The failed paths are turned into text with forward
    // slashes first, and the set drops repeated names.
    if (plan.drive) {
        std::set<std::string> names;
        for (const auto& file : failed) names.insert(file.generic_string());
        plan.drive_images = drive_records_named(plan.drive_images, names);
        plan.count = static_cast<long long>(plan.drive_images.size());
    } else {
        // The listing and the decided names describe the whole folder as it was first counted.
        // They go, so that the retry rests on the failed files alone.
        plan.listing.reset();
        plan.decided_names.reset();
        plan.request.decided_names.reset();
        plan.files.clear();
        for (const auto& file : failed) {
            // A folder that could not be read is reported like a file; it is no photo to send.
            std::error_code error;
            if (std::filesystem::is_regular_file(file, error)) plan.files.push_back(file);
        }
        // The count is taken after the filter: of 5 failed files with 2 deleted since, 3 remain. A
        // count of 0 makes finish_upload() start no retry.
        plan.count = static_cast<long long>(plan.files.size());
    }
    plan.same_names.clear();
    plan.taken_names.clear();
    plan.keep_watching = false;  // a retry sends the failed photos only
}

}  // namespace

// One SendPace is shared by all runs of this controller, so a new limit reaches the run under way
// as well as later ones. Its first limit comes from the speed control, or from the settings when
// the tab has none.
UploadController::UploadController(const AppServices& services, TaskDesk& desk, UploadControls tab,
                                   QObject* parent)
    : QObject(parent),
      services_(services),
      desk_(desk),
      tab_(tab),
      work_(new BackgroundWork(this)),
      board_(new BoardWatch([this](const ProgressRecord& record) { show_record(record); }, this)),
      pace_(std::make_shared<SendPace>(
          tab_.speed ? tab_.speed->bytes_per_second()
                     : bytes_per_second_of_megabytes(services_.settings.upload_speed_limit_mb),
          services_.clock, services_.sleep)) {
    connect_tab();
}

// The check set in connect_tab() captures this controller, so it must not stay in a form that
// lives longer. Its replacement captures nothing and answers busy. The form itself must still
// exist at this point.
UploadController::~UploadController() {
    tab_.form->set_busy_check([] { return true; });
}

void UploadController::connect_tab() {
    AssignmentForm* form = tab_.form;
    form->set_busy_check([this] { return desk_.busy(); });
    connect(form, &AssignmentForm::status_message, this,
            [this](const QString& text, Tone tone) { desk_.set_status(text, tone); });
    connect(form, &AssignmentForm::log_message, this,
            [this](const QString& text) { desk_.log(text); });
    connect(form, &AssignmentForm::validation_changed, this, [this](bool held) {
        if (held) {
            refresh_buttons();
        } else {
            tab_.start->setEnabled(false);  // also while a task runs
        }
    });
    // Start is off while a validation request is out. It comes back when refresh_buttons() finds
    // an idle desk, an assignment and photos.
    connect(form, &AssignmentForm::request_sent, this, [this] { tab_.start->setEnabled(false); });

    connect(tab_.photos, &UploadPanel::photos_changed, this, &UploadController::refresh_buttons);
    connect(tab_.photos, &UploadPanel::log_message, this,
            [this](const QString& text) { desk_.log(text); });
    connect(tab_.photos, &UploadPanel::folder_chosen, this, [this] {
        // The last run's bar and status line belong to its folder, not to this one.
        if (!desk_.busy() && run_ended_shown_) {
            run_ended_shown_ = false;
            desk_.activity().stop_bar(0);
            desk_.set_status(QStringLiteral("Ready"));
        }
        // Even while a task runs: the result is there when the user is ready to upload.
        if (!tab_.form->assignment() && tab_.form->fields_ready()) tab_.form->validate(true);
    });
    connect(tab_.photos, &UploadPanel::scan_requested, this, &UploadController::scan_drive);
    connect(tab_.start, &QPushButton::clicked, this, &UploadController::start_upload);
    // Cancel goes straight to the desk. An upload learns of it through the cancel check that
    // run_upload() puts into the request, a scan through the function its task is given.
    connect(tab_.cancel, &QPushButton::clicked, &desk_, &TaskDesk::cancel);
    connect(tab_.pause, &QPushButton::clicked, this, &UploadController::toggle_pause);
    if (tab_.speed) {
        connect(tab_.speed, &SpeedLimitControl::limit_changed, this,
                &UploadController::apply_speed_limit);
    }
    // The desk's work is shared, so its busy state can change for a task started elsewhere. The
    // buttons must follow that too, and on_failed() ignores failures while no task of this
    // controller runs.
    connect(&desk_.work(), &BackgroundWork::busy_changed, this, &UploadController::refresh_buttons);
    connect(&desk_.work(), &BackgroundWork::failed, this, &UploadController::on_failed);
    tab_.pause->setText(QString::fromUtf8(PAUSE_TEXT));
    refresh_buttons();
}

// The event's photo quality is not part of this test: Start can be enabled without it, and
// start_upload() then explains what is missing.
bool UploadController::can_start() const {
    return tab_.form->assignment().has_value() && tab_.photos->has_photos();
}

void UploadController::refresh_buttons() {
    const bool busy = desk_.busy();
    tab_.start->setEnabled(!busy && can_start());
    tab_.cancel->setEnabled(busy);
    // Only an upload can be paused. During a Drive scan Cancel is enabled and Pause is not.
    tab_.pause->setEnabled(busy && running_ == Running::Upload);
}

// The switch is shared with the running upload through its request, so changing it here is all
// that is needed to hold or release the run. Outside an upload there is no switch and the click
// does nothing.
void UploadController::toggle_pause() {
    if (running_ != Running::Upload || !pause_) return;
    if (pause_->paused()) {
        pause_->resume();
        tab_.pause->setText(QString::fromUtf8(PAUSE_TEXT));
        desk_.log(QStringLiteral("Resumed — carrying on with the upload."));
    } else {
        pause_->pause();
        tab_.pause->setText(QString::fromUtf8(RESUME_TEXT));
        desk_.log(QStringLiteral("Paused — the photos under way finish; no new one starts."));
    }
    restate_status();
}

// Builds the status line again from the last record's figures, with the pause state read from the
// switch now, because no new record may come while the run is held. It works on a copy and does
// nothing before the first record. A lost connection gets the attention tone only when the run is
// not paused.
void UploadController::restate_status() {
    if (!last_figures_) return;
    RunFigures now = *last_figures_;
    now.paused = pause_ && pause_->paused();
    desk_.set_status(
        QString::fromStdString(format_status_line(now)),
        now.connection == ConnectionState::Lost && !now.paused ? Tone::Attention : Tone::Normal);
}

// The pace changes first, whether or not an upload runs; only a running one gets a log line. A
// limit of 0 means unlimited, and an unchanged value ends here without a message.
void UploadController::apply_speed_limit() {
    const double limit = tab_.speed->bytes_per_second();
    if (limit == pace_->limit()) return;
    pace_->set_limit(limit);
    if (running_ != Running::Upload) return;
    desk_.log(limit > 0 ? QStringLiteral("Upload speed limited to ") +
                              QString::fromStdString(speed_limit_text(limit)) +
                              QStringLiteral(" from now on.")
                        : QStringLiteral("Upload speed no longer limited."));
    // The stored figures carry the cap they were recorded with, so it is updated before the line
    // is built again. If the last record showed no status line, the text on screen is left alone.
    if (!last_figures_ || !shows_status_line(*last_figures_)) return;
    last_figures_->speed_cap_bytes_per_second = limit;
    restate_status();
}

// Uses the controller's own work_ instead of a desk task, so the check is not one of the tasks
// that running_ tracks. An empty optional means the server answered; a failure travels back as its
// text, since the desk is used only in the second function.
void UploadController::check_connection() {
    desk_.set_status(QStringLiteral("Checking connection…"));
    work_->run_then<std::optional<QString>>(
        [settings = services_.settings](const CancelFn& cancelled) -> std::optional<QString> {
            try {
                check_api_health(settings, 15, cancelled);
                return std::nullopt;
            } catch (const std::exception& failure) {
                return QString::fromStdString(failure.what());
            }
        },
        [this](std::optional<QString> error) {
            if (!error) {
                desk_.set_status(QStringLiteral("Connected — ready to upload"));
                return;
            }
            desk_.set_status(QString::fromUtf8(CANNOT_REACH), Tone::Error);
            desk_.log(QStringLiteral("Connection check failed: %1").arg(*error));
        });
}

void UploadController::on_failed(const QString& message) {
    // What the run said before it failed still shows.
    if (running_ == Running::Upload) board_->stop();
    // The board is stopped above while running_ still says Upload, because show_record() drops
    // records in any other state. A former value of Nothing means the failed task was not started
    // here, so its report is left alone.
    const Running was = std::exchange(running_, Running::Nothing);
    if (was == Running::Nothing) return;
    if (was == Running::Scan) {
        // A failed rescan leaves no scan behind: only a scanned folder can be imported.
        tab_.photos->clear_scan();
    }
    pause_.reset();
    tab_.pause->setText(QString::fromUtf8(PAUSE_TEXT));
    desk_.report_failure(message);
    refresh_buttons();
}

// A scan needs an assignment because its event code and email go with the request. When the fields
// are ready but not validated, this click only starts the validation, and the user has to scan
// again.
void UploadController::scan_drive() {
    if (desk_.refuse_when_busy()) return;
    Dialogs& dialogs = desk_.dialogs();
    if (!tab_.form->assignment()) {
        if (tab_.form->fields_ready()) {
            tab_.form->validate(true);
            desk_.set_status(QStringLiteral("Validating assignment — scan again when ready."));
        } else {
            dialogs.warning(QStringLiteral("Google Drive"),
                            QStringLiteral("Validate your event code and email first."));
        }
        return;
    }
    const QString url = tab_.photos->drive_url();
    if (url.isEmpty()) {
        dialogs.warning(QStringLiteral("Google Drive"),
                        QStringLiteral("Paste a Google Drive folder URL first."));
        return;
    }

    // Set before the task starts, so that a button refresh or a failure during it already finds a
    // scan.
    running_ = Running::Scan;
    desk_.activity().animate_bar();
    // The task captures copies of the settings, event code, email and URL, since the user may edit
    // the form while it runs. It touches neither form nor desk; that is left to the closure it
    // returns.
    desk_.work().start_task([this, settings = services_.settings,
                             event_code = tab_.form->assignment()->event_code,
                             email = tab_.form->assignment()->email,
                             url](const CancelFn& cancelled) -> BackgroundWork::Finish {
        DriveScan answer;
        try {
            answer = lumora::scan_drive_folder(settings, event_code, email, url.toStdString(),
                                               cancelled);
        } catch (const Cancelled&) {
            return [this] { end_drive_scan(QStringLiteral("Google Drive scan cancelled.")); };
        }
        // A cancel that arrives after the answer still counts. The answer is dropped without
        // apply_scan(), so the panel is not changed by it.
        if (cancelled()) {
            return [this] { end_drive_scan(QStringLiteral("Google Drive scan cancelled.")); };
        }
        return [this, answer = std::move(answer), url] { finish_drive_scan(answer, url); };
    });
    const QString text = QStringLiteral("Scanning Google Drive folder…");
    desk_.set_status(text);
    desk_.log(text);
}

// The result is applied first, because end_drive_scan() refreshes the buttons and Start depends on
// the photos the panel now has.
void UploadController::finish_drive_scan(const DriveScan& answer, const QString& url) {
    tab_.photos->apply_scan(answer, url);
    end_drive_scan(QString::fromStdString(drive_scan_message(answer)));
}

void UploadController::end_drive_scan(const QString& text) {
    running_ = Running::Nothing;
    desk_.activity().stop_bar(0);
    desk_.set_status(text);
    desk_.log(text);
    refresh_buttons();
}

// Checks what can be checked at once, then fills a plan. A Drive selection is already known and
// goes straight to the confirmation; a local folder is counted first and reaches confirm_upload()
// from the callback.
void UploadController::start_upload() {
    if (desk_.busy()) return;
    Dialogs& dialogs = desk_.dialogs();
    const auto& assignment = tab_.form->assignment();
    if (!assignment) {
        if (tab_.form->fields_ready()) {
            tab_.form->validate(true);
            desk_.set_status(
                QStringLiteral("Validating assignment — click Start upload again when ready."));
        } else {
            dialogs.warning(QStringLiteral("Upload"),
                            QStringLiteral("Enter your 8-digit event code and full email, then "
                                           "validate your assignment."));
        }
        return;
    }
    // A null quality means the event has no such setting. It has to be ruled out before the
    // confirmation, which dereferences the pointer.
    if (assignment->quality == nullptr) {
        dialogs.error(QStringLiteral("Photo quality required"),
                      QStringLiteral("This event has no photo quality setting (Original / 1/2/3 "
                                     "MB).\nAsk the event admin to set Photo quality before "
                                     "uploading."));
        return;
    }

    UploadPlan plan;
    plan.drive = tab_.photos->using_drive();
    if (plan.drive) {
        DriveSelection selection = tab_.photos->drive_selection();
        if (selection.count == 0) {
            dialogs.warning(QStringLiteral("Upload"),
                            QStringLiteral("Scan a Google Drive folder first."));
            return;
        }
        for (const auto& [sent, not_sent] : drive_same_names(selection.records)) {
            plan.same_names.push_back(
                {QString::fromStdString(sent), QString::fromStdString(not_sent)});
        }
        plan.drive_images = std::move(selection.records);
        plan.drive_folder_name = std::move(selection.folder_name);
        plan.count = selection.count;
        // Each same-name pair stands for one record that is not sent: 10 records with 2 pairs give
        // a count of 10 and 8 to send. The lower bound keeps the number from going below zero.
        plan.to_send = std::max(0LL, plan.count - static_cast<long long>(plan.same_names.size()));
        confirm_upload(std::move(plan));
        return;
    }
    if (!tab_.photos->folder()) {
        dialogs.warning(QStringLiteral("Upload"), QStringLiteral("Choose a photo folder first."));
        return;
    }
    // The folder is counted again now, off the UI thread: it may have changed since it was chosen.
    plan.folder = *tab_.photos->folder();
    plan.keep_watching = tab_.photos->keep_watching();
    // The plan is captured by value because this function's own copy is gone once it returns. The
    // lambda is mutable so that it can complete that copy with the results of the count and move
    // it on.
    desk_.count_before_start(
        plan.folder,
        [this, plan](const FolderPhotos& photos) mutable {
            if (photos.error) {
                desk_.dialogs().warning(QStringLiteral("Upload"), *photos.error);
                return;
            }
            // An empty folder is no obstacle when it will be watched, since photos may still
            // arrive.
            if (photos.count == 0 && !plan.keep_watching) {
                desk_.dialogs().warning(
                    QStringLiteral("Upload"),
                    QStringLiteral("No image files found in the selected folder."));
                return;
            }
            plan.count = photos.count;
            plan.to_send = photos.to_send;
            plan.on_event = photos.on_event;
            plan.listing = photos.listing;
            plan.decided_names = photos.decided;
            plan.same_names = photos.same_names;
            plan.taken_names = photos.taken_names;
            confirm_upload(std::move(plan));
        },
        taken_name_check());
}

void UploadController::confirm_upload(UploadPlan plan) {
    // The assignment may have changed while the folder was counted.
    const auto& assignment = tab_.form->assignment();
    // These repeat the checks of start_upload(), now against the present state. A plan that no
    // longer fits is dropped without a message.
    if (desk_.busy() || !assignment || assignment->quality == nullptr) return;
    const UploadSource source{plan.drive, plan.drive
                                              ? QString::fromStdString(plan.drive_folder_name)
                                              : shown_path(plan.folder)};
    QString question = upload_confirmation(source, {plan.to_send, plan.count, plan.on_event},
                                           QString::fromStdString(assignment->event_name_text()),
                                           *assignment->quality, plan.same_names, plan.taken_names);
    if (plan.keep_watching) question += QStringLiteral("\n\n") + watch_note();
    if (!desk_.dialogs().ask_yes_no(QStringLiteral("Start upload"), question)) return;

    // The run works with the values of this moment only.
    plan.request.assignment = *assignment;
    // The run asks and sends over the connection that validated: no new handshake before it.
    plan.request.queries = tab_.form->queries();
    plan.request.settings = services_.settings;
    plan.request.sleep = services_.sleep;
    plan.request.ledger = ledger();
    plan.request.claims_folder = services_.claims_folder;
    plan.request.holder = run_holder("the Lumora window");
    plan.request.pace = pace_;
    // What the count decided holds for a run of its listing.
    if (plan.listing && plan.files.empty() && !plan.keep_watching) {
        // The condition mirrors the case in run_upload() that sends the listing, and the two must
        // change together. A watched folder or a list of single files gets no decided names.
        plan.request.decided_names = plan.decided_names;
    }
    run_upload(std::move(plan));
}

// Without an assignment the check stays as default-constructed. The ledger in it may be null when
// there is no ledger file or it could not be opened.
TakenNameCheck UploadController::taken_name_check() {
    TakenNameCheck check;
    const auto& assignment = tab_.form->assignment();
    if (!assignment) return check;
    check.on_service = assignment->uploaded_names;
    check.ledger = ledger();
    check.event_code = assignment->event_code;
    check.email = assignment->email;
    return check;
}

// Opens the ledger on first need and keeps it for later calls. The attempt is marked before
// opening, so a failure is logged once and later calls return null without trying again. Runs go
// ahead without a ledger.
std::shared_ptr<UploadLedger> UploadController::ledger() {
    if (ledger_tried_ || services_.ledger_file.empty()) return ledger_;
    ledger_tried_ = true;
    try {
        ledger_ = std::make_shared<UploadLedger>(services_.ledger_file);
        if (!ledger_->warning().empty()) desk_.log(QString::fromStdString(ledger_->warning()));
    } catch (const std::exception& failure) {
        desk_.log(QStringLiteral("The upload ledger cannot be opened, so a different photo of a "
                                 "taken name cannot be told apart: ") +
                  QString::fromStdString(failure.what()));
    }
    return ledger_;
}

// Both a confirmed upload and a retry start here. The pause switch, progress target and cancel
// check are made new each time, replacing those that a retry's copied plan still holds from the
// ended run. All state is set before the task starts, since records and failures are judged by it.
void UploadController::run_upload(UploadPlan plan) {
    BackgroundWork& work = desk_.work();
    pause_ = std::make_shared<PauseSwitch>();
    last_figures_.reset();
    plan.request.pause = pause_;
    plan.request.progress = board_->start();
    plan.request.cancel_check = work.cancel_check();
    running_ = Running::Upload;
    run_ended_shown_ = false;
    watch_started_ = false;
    desk_.open_run_log();
    desk_.activity().start_run(plan.count, plan.drive);
    desk_.glance().begin();
    desk_.glance().progress(0, plan.count);
    // The order of the cases matters. Single files come before the folder cases, so a retry sends
    // only those. Watching comes before the listing, because a watched folder's plan also carries
    // the listing of its count. The plan is copied into the task, and again into its closure, for
    // a possible retry.
    work.start_task([this, plan](const CancelFn&) -> BackgroundWork::Finish {
        UploadSummary summary =
            plan.drive
                ? upload_drive_images(plan.drive_images, plan.drive_folder_name, plan.request)
            : !plan.files.empty() ? upload_files(plan.files, plan.folder, plan.request)
            : plan.keep_watching  ? watch_folder(plan.folder, plan.request)
            : plan.listing        ? upload_listing(*plan.listing, plan.folder, plan.request)
                                  : upload_folder(plan.folder, plan.request);
        return [this, summary = std::move(summary), plan] { finish_upload(summary, plan); };
    });
    refresh_buttons();
    const QString source = plan.drive ? QStringLiteral("Google Drive \"") +
                                            QString::fromStdString(plan.drive_folder_name) +
                                            QStringLiteral("\"")
                                      : QStringLiteral("this PC");
    // arg() applies only to the literal it follows, so a Drive folder name that contains "%1" is
    // logged as it is.
    desk_.log(QStringLiteral("Upload started — ") + QString::number(plan.count) +
              QStringLiteral(" file(s) from ") + source +
              QStringLiteral(" (adaptive workers, default max %1)")
                  .arg(services_.settings.upload_workers) +
              (plan.keep_watching ? QStringLiteral(", then watching the folder for new photos")
                                  : QString()));
}

// Records that come when no upload is running are dropped. The figures are stored before anything
// else, since restate_status() reads them from last_figures_.
void UploadController::show_record(const ProgressRecord& record) {
    if (running_ != Running::Upload) return;
    const RunFigures& figures = record.figures;
    last_figures_ = figures;
    desk_.activity().show_record(record);
    // Whatever the record's phase, a held run says so and how to carry on: also when Pause was
    // pressed before the run's first record, which then still says it was not held.
    if (figures.paused || (pause_ && pause_->paused())) restate_status();
    // The checking and finished phases do not move the glance, so during a check it keeps the
    // value it last had, at first 0 of the planned count.
    if (figures.phase != RunPhase::Checking && figures.phase != RunPhase::Finished) {
        desk_.glance().progress(figures.counts.done, figures.counts.total);
    }
    // The folder's count follows the photos that arrive (or go) while it is watched.
    if (is_event<progress::WatchStarted>(record.event)) watch_started_ = true;
    const bool arrival = is_event<progress::FileUploaded>(record.event) ||
                         is_event<progress::FileFailed>(record.event) ||
                         is_event<progress::RemovedBeforeSent>(record.event);
    // Results from before the watch began cause no recount: with 200 photos in the first pass, the
    // folder is not counted 200 times. After that each photo sent, failed or removed triggers one.
    if (watch_started_ && arrival) tab_.photos->recount();
}

// The board stops first, while running_ still lets its last records through. The run's state is
// then cleared before the report opens, so the buttons and a possible retry start from an idle
// controller.
void UploadController::finish_upload(const UploadSummary& summary, const UploadPlan& plan) {
    board_->stop();
    running_ = Running::Nothing;
    pause_.reset();
    last_figures_.reset();
    tab_.pause->setText(QString::fromUtf8(PAUSE_TEXT));
    refresh_buttons();
    desk_.activity().end_run(summary.cancelled);
    const QString status = upload_end_status(summary);
    desk_.set_status(status);
    run_ended_shown_ = true;
    // A Drive run has no local folder, so the report gets an empty path for it.
    RunReport report = upload_report(summary, plan.drive ? std::filesystem::path() : plan.folder,
                                     services_.settings.rename_taken_names);
    // The run log gets the report once, line by line, before the activity log shows it.
    report.log_folder = desk_.close_run_log(summary_lines(summary));
    desk_.log(QString());
    desk_.log(QString::fromStdString(format_summary(summary)));
    desk_.glance().end(report.title + QStringLiteral("\n") + status);
    const ReportAnswer answer = desk_.dialogs().report(report);
    // The desk is asked again because a task may have started while the report was open; the retry
    // is then given up. An answer without files means that no retry was chosen.
    if (answer.files.empty() || desk_.busy()) return;
    // "Retry failed photos" or "Upload under a new name": exactly those, with the assignment of
    // the run they failed in.
    UploadPlan retry = plan;
    keep_only(retry, answer.files);
    // Written on each retry, because the copied plan may itself come from a retry with the other
    // choice.
    retry.request.rename_taken = answer.rename;
    // No new confirmation is asked: the answer to the report was the decision. The retry ends in
    // finish_upload() too, so photos that fail again can be offered once more.
    if (retry.count > 0) run_upload(std::move(retry));
}

}  // namespace lumora
