#pragma once

#include <QFont>
#include <QString>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/dialogs.h"
#include "app/text_var.h"
#include "app/ui_poster.h"
#include "core/common/callbacks.h"
#include "core/common/json.h"
#include "core/startup/config.h"
#include "core/upload/summary.h"

class QWidget;
class QLineEdit;
class QComboBox;
class QPushButton;
class QProgressBar;
class QPlainTextEdit;
class QFrame;
class QTabWidget;
class QLabel;
class QTimer;
class QObject;

namespace lumora {

// What the window needs from outside; tests pass their own.
struct AppServices {
    Settings settings;
    std::filesystem::path prefs_file;  // PREFS_FILE
    Dialogs* dialogs = nullptr;        // not owned; QtDialogs when null
    SleepFn sleep = real_sleep;        // back-off waits of upload runs
    bool check_connection = true;      // tests may skip the start-up health check
};

// The main window's controller: builds every widget into `root` and holds the shared state.
class PhotographerDesktopApp {
  public:
    PhotographerDesktopApp(QWidget* root, QFont log_font, AppServices services);
    ~PhotographerDesktopApp();
    PhotographerDesktopApp(const PhotographerDesktopApp&) = delete;
    PhotographerDesktopApp& operator=(const PhotographerDesktopApp&) = delete;

    // ---- window state ----
    QWidget* root;
    QFont log_font;
    std::optional<Json> validation;
    std::optional<std::filesystem::path> folder_path;
    Json drive_images = Json::array();
    std::string drive_folder_name;
    std::optional<std::filesystem::path> compress_source_path;
    std::optional<std::filesystem::path> compress_target_path;
    std::shared_ptr<std::atomic<bool>> cancel_flag = std::make_shared<std::atomic<bool>>(false);
    std::thread task_thread;
    long long validation_request_id = 0;

    // ---- bound values ----
    TextVar event_code_var{""};
    TextVar email_var{""};
    TextVar validation_var{"Not validated yet"};
    TextVar upload_source_var{"This PC"};
    TextVar folder_var{"No folder selected"};
    TextVar drive_url_var{""};
    TextVar file_count_var{""};
    TextVar compress_source_var{"No folder selected"};
    TextVar compress_target_var{"No folder selected"};
    TextVar compress_quality_var{"2 MB"};
    TextVar status_var{"Ready"};

    // ---- widgets ----
    QTabWidget* notebook = nullptr;
    QLineEdit* event_code_entry = nullptr;
    QLineEdit* email_entry = nullptr;
    QPushButton* validate_btn = nullptr;
    QLabel* validation_label = nullptr;
    QComboBox* upload_source_combo = nullptr;
    QFrame* upload_local_frame = nullptr;
    QFrame* upload_drive_frame = nullptr;
    QPushButton* choose_folder_btn = nullptr;
    QLineEdit* drive_url_entry = nullptr;
    QPushButton* scan_drive_btn = nullptr;
    QPushButton* upload_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
    QPushButton* compress_source_btn = nullptr;
    QPushButton* compress_target_btn = nullptr;
    QComboBox* compress_quality_combo = nullptr;
    QPushButton* compress_btn = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* status_label = nullptr;
    QPlainTextEdit* log = nullptr;

    // ---- layout, log, start-up connection check ----
    void build_ui();
    void append_log(const QString& message);
    void check_connection();

    // ---- assignment form and saved preferences ----
    bool email_field_looks_complete() const;
    bool assignment_fields_ready() const;
    void on_assignment_fields_changed();
    bool on_field_focus_out_validate();
    void on_assignment_commit_key();
    void schedule_auto_validate();
    void validate_assignment(bool silent = false);
    void on_validated(const QString& message);
    void on_validation_error(const QString& message, bool silent);
    void load_prefs();
    void save_prefs();
    void enable_field_validation();

    // ---- background tasks and their outcome ----
    void cancel_task();
    void on_progress(const QString& line);
    void on_complete(const UploadSummary& summary);
    void on_compress_complete(const QString& report);
    void on_error(const QString& message);

    // ---- upload source and upload ----
    void sync_upload_source_ui();
    void choose_folder();
    void scan_drive_folder();
    void finish_drive_scan(const Json& answer);
    void finish_drive_cancelled();
    void start_upload();

    // ---- compression tool ----
    void choose_compress_source();
    void choose_compress_target();
    void start_compress_folder();

    // ---- busy state and button rules ----
    bool is_busy() const;
    void set_busy(bool busy);
    bool using_drive() const;
    bool can_start_upload() const;
    void refresh_upload_button();

    // The services this window was built with.
    const AppServices& services() const { return services_; }
    Dialogs& dialogs() const { return *dialogs_; }
    // Posts a call to the UI thread (safe from any thread, dropped once the window is gone).
    UiPosterPtr poster() const { return poster_; }

  private:
    // Starts a task thread after the checks: clears the flag, busy, bar, thread.
    enum class BarMode { Animated, Determinate };
    void start_task(BarMode bar, int maximum, std::function<void()> body);
    // The progress callback and cancel check handed to engines.
    ProgressFn progress_callback() const;
    CancelFn cancel_check() const;
    void stop_bar(int value);

    AppServices services_;
    std::unique_ptr<Dialogs> owned_dialogs_;
    Dialogs* dialogs_ = nullptr;
    std::unique_ptr<QObject> post_context_;
    UiPosterPtr poster_;
    bool busy_ = false;
};

}  // namespace lumora
