#pragma once

#include <QFont>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/dialogs.h"
#include "app/elided_label.h"
#include "app/folder_photos.h"
#include "core/common/callbacks.h"
#include "core/common/json.h"
#include "core/startup/config.h"
#include "core/upload/upload_folder.h"

class QPushButton;
class QTabWidget;

namespace lumora {

class ActivityPanel;
class AssignmentForm;
class CountThen;
class FolderMemory;
class TaskRunner;
class ToolsPanel;
class UploadPanel;
class UploadLedger;
class RunLog;

// What the window needs from outside; tests pass their own.
struct AppServices {
    Settings settings;
    std::filesystem::path prefs_file;  // the preferences file
    Dialogs* dialogs = nullptr;        // not owned; the real dialogs when null
    SleepFn sleep = real_sleep;        // back-off waits of upload runs
    bool check_connection = true;      // tests may skip the start-up health check
    // The upload ledger's file; without one, runs cannot tell a different photo of a taken name.
    std::filesystem::path ledger_file;
    // Where each run leaves its log; without one, runs leave none.
    std::filesystem::path run_log_folder;
};

// What an upload run works on, fixed when it starts.
struct UploadPlan {
    bool drive = false;
    std::filesystem::path folder;
    Json drive_images;
    std::string drive_folder_name;
    long long count = 0;
    std::vector<SameName> same_names;
    std::vector<QString> taken_names;
    // Only these files of the folder (a retry of the failed ones); all of them when empty.
    std::vector<std::filesystem::path> files;
    bool keep_watching = false;  // after the folder's photos, watch it until Cancel
    UploadRunRequest request;
};

// The main window: the header, the Upload and Tools tabs and the activity panel. It starts the
// background tasks and routes their progress and results to the panels.
class MainWindow : public QWidget {
    Q_OBJECT
  public:
    MainWindow(const QFont& log_font, AppServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void build(const QFont& log_font);
    QWidget* build_upload_page(FolderMemory& folders);
    void connect_parts();
    void check_connection();
    void log(const QString& text);
    // The upload ledger, opened on first use (null when it cannot be had; the log says why).
    std::shared_ptr<UploadLedger> ledger();
    // What the count before a start checks of the names the event holds.
    TakenNameCheck taken_name_check();
    void set_status(const QString& text, Tone tone = Tone::Normal);
    // A run's log on disk: opened as the run starts (the activity log's entries then go to it
    // too), closed with its report; closing answers the log's folder (empty without a log).
    void open_run_log();
    std::filesystem::path close_run_log(const std::vector<std::string>& report);

    void on_busy_changed(bool busy);
    bool can_start_upload() const;
    void refresh_upload_button();
    void cancel_task();
    ProgressFn progress_lines() const;
    // An upload run's records, shown on the UI thread.
    ProgressSink run_progress() const;
    void on_task_failed(const QString& message);

    void scan_drive();
    void finish_drive_scan(const Json& answer, const QString& url);
    void finish_drive_cancelled();
    // Counts a folder before a start's confirmation, off the UI thread, then carries on.
    void count_before_start(const std::filesystem::path& folder,
                            std::function<void(const FolderPhotos&)> next,
                            TakenNameCheck check = {});
    void start_upload();
    void confirm_upload(UploadPlan plan);
    void run_upload(UploadPlan plan);
    void finish_upload(const UploadSummary& summary, const UploadPlan& plan);
    void start_compress();
    void confirm_compress(const std::filesystem::path& source, const std::filesystem::path& target,
                          const QString& label, const std::string& quality_key, long long count);

    AppServices services_;
    std::unique_ptr<Dialogs> owned_dialogs_;
    std::shared_ptr<UploadLedger> ledger_;
    std::unique_ptr<RunLog> run_log_;
    bool ledger_tried_ = false;
    Dialogs* dialogs_;
    TaskRunner* runner_;
    CountThen* start_count_;
    QTabWidget* notebook_ = nullptr;
    AssignmentForm* assignment_ = nullptr;
    UploadPanel* photos_ = nullptr;
    ToolsPanel* tools_ = nullptr;
    ActivityPanel* activity_ = nullptr;
    QPushButton* upload_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    bool scanning_ = false;
    QString status_before_count_;
    Tone tone_before_count_ = Tone::Normal;
};

}  // namespace lumora
