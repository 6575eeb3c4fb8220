#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_services.h"
#include "app/folder_photos.h"
#include "core/common/pause_switch.h"
#include "core/common/run_progress.h"
#include "core/upload/drive_import.h"
#include "core/upload/summary.h"
#include "core/upload/upload_run.h"

class QPushButton;

namespace lumora {

class AssignmentForm;
class BackgroundWork;
class BoardWatch;
class TaskDesk;
class UploadLedger;
class UploadPanel;
class SendPace;
class SpeedLimitControl;

// What an upload run works on, fixed when it starts.
struct UploadPlan {
    bool drive = false;
    std::filesystem::path folder;
    std::vector<DriveRecord> drive_images;
    std::string drive_folder_name;
    long long count = 0;
    // Of `count`: the photos the run will send, and those the event holds already.
    long long to_send = 0;
    long long on_event = 0;
    std::vector<SameName> same_names;
    std::vector<QString> taken_names;
    // Only these files of the folder (a retry of the failed ones); all of them when empty.
    std::vector<std::filesystem::path> files;
    // The folder as counted before the confirmation: what the run sends (absent: listed anew).
    std::shared_ptr<const ImageCollection> listing;
    // The names the count decided for the listing's photos; null: the run decides.
    std::shared_ptr<const DecidedNames> decided_names;
    bool keep_watching = false;  // after the folder's photos, watch it until Cancel
    UploadRunRequest request;
};

// The Upload tab's controls, which the controller drives.
struct UploadControls {
    AssignmentForm* form = nullptr;
    UploadPanel* photos = nullptr;
    QPushButton* start = nullptr;
    QPushButton* pause = nullptr;
    QPushButton* cancel = nullptr;
    SpeedLimitControl* speed = nullptr;  // none: the settings' limit
};

// The Upload tab's tasks: the connection check, the Drive scan and the upload run (a folder, a
// Drive import or a watch), from their checks and confirmation through progress, Pause and
// Cancel to the report and what the report asks for next.
class UploadController : public QObject {
    Q_OBJECT
  public:
    UploadController(const AppServices& services, TaskDesk& desk, UploadControls tab,
                     QObject* parent = nullptr);
    // The form outlives the controller while the window closes; from now on it starts nothing.
    ~UploadController() override;

    // Asks the service whether it answers; the status line says how it went.
    void check_connection();

  private:
    void connect_tab();
    bool can_start() const;
    void refresh_buttons();
    void toggle_pause();
    // The status line again from the run's last figures (after a pause or a resume).
    void restate_status();
    // The window's speed limit holds for the run under way from its next bytes on.
    void apply_speed_limit();

    void scan_drive();
    void finish_drive_scan(const DriveScan& scan, const QString& url);
    void end_drive_scan(const QString& text);
    void start_upload();
    void confirm_upload(UploadPlan plan);
    void run_upload(UploadPlan plan);
    void show_record(const ProgressRecord& record);
    void finish_upload(const UploadSummary& summary, const UploadPlan& plan);
    void on_failed(const QString& message);

    // The upload ledger, opened on first use (null when it cannot be had; the log says why).
    std::shared_ptr<UploadLedger> ledger();
    // What the count before a start checks of the names the event holds.
    TakenNameCheck taken_name_check();

    const AppServices& services_;
    TaskDesk& desk_;
    UploadControls tab_;
    BackgroundWork* work_;
    std::shared_ptr<UploadLedger> ledger_;
    bool ledger_tried_ = false;
    // The task this controller runs now, if any.
    enum class Running { Nothing, Scan, Upload };
    Running running_ = Running::Nothing;
    PauseSwitchPtr pause_;
    // The running upload's progress, looked at several times a second while it runs.
    BoardWatch* board_;
    std::optional<RunFigures> last_figures_;
    // The bar and status line still show the end of the last run.
    bool run_ended_shown_ = false;
    // The running watch has sent the folder's photos and now waits for new ones.
    bool watch_started_ = false;
    // The pace of every run's photo bytes, at the limit the window sets now.
    std::shared_ptr<SendPace> pace_;
};

}  // namespace lumora
