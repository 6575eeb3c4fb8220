#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/elided_label.h"
#include "app/folder_photos.h"

namespace lumora {

class ActivityPanel;
class BackgroundWork;
class RunLog;
class CountThen;
class Dialogs;
class TaskGlance;

// What the tabs' controllers share: the window's one task at a time, the activity panel, the
// dialogs, the count before a start, and the task's glance (title and notification).
class TaskDesk : public QObject {
    Q_OBJECT
  public:
    // Runs leave their logs in `run_log_folder` (none when empty).
    TaskDesk(QObject* parent, ActivityPanel& activity, Dialogs& dialogs, TaskGlance& glance,
             std::filesystem::path run_log_folder);
    ~TaskDesk() override;

    // The window's one task at a time.
    BackgroundWork& work() const { return *work_; }
    ActivityPanel& activity() const { return activity_; }
    Dialogs& dialogs() const { return dialogs_; }
    TaskGlance& glance() const { return glance_; }
    bool busy() const;

    void log(const QString& text) const;
    void set_status(const QString& text, Tone tone = Tone::Normal) const;
    // Asks the running task to stop, and says so.
    void cancel() const;
    // Says a task is running already, and answers true, while one is.
    bool refuse_when_busy() const;

    // Counts a folder before a start's confirmation, off the UI thread, then carries on. The
    // status line says so meanwhile and, unless something else has been said since, says again
    // what it said before once the count is in.
    void count_before_start(const std::filesystem::path& folder,
                            std::function<void(const FolderPhotos&)> next,
                            TakenNameCheck check = {});

    // A task that threw: says so in the status line, the log, the run's log and a dialog.
    void report_failure(const QString& message);

    // A run's log on disk: opened as the run starts (the activity log's entries then go to it
    // too), closed with its report; closing answers the log's folder (empty without a log).
    void open_run_log();
    std::filesystem::path close_run_log(const std::vector<std::string>& report);

  private:
    ActivityPanel& activity_;
    Dialogs& dialogs_;
    TaskGlance& glance_;
    BackgroundWork* work_;
    CountThen* count_;
    QString status_before_count_;
    Tone tone_before_count_ = Tone::Normal;
    unsigned long long counting_status_ = 0;  // the status line's serial while it says so
    std::filesystem::path run_log_folder_;
    std::unique_ptr<RunLog> run_log_;
};

}  // namespace lumora
