#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <string>

#include "core/common/run_progress.h"

namespace lumora {

class BoardWatch;
class TaskDesk;
class ToolsPanel;

// The Tools tab's task: a compression run, from its checks and confirmation through its progress
// and Cancel to its report.
class CompressController : public QObject {
    Q_OBJECT
  public:
    CompressController(TaskDesk& desk, ToolsPanel& tools, QObject* parent = nullptr);

  private:
    void start();
    void confirm(const std::filesystem::path& source, const std::filesystem::path& target,
                 const QString& label, const std::string& quality_key, long long count);
    // A record of the running compression: the activity panel's log, status line and bar, and
    // the window title's count.
    void show_record(const ProgressRecord& record);

    TaskDesk& desk_;
    ToolsPanel& tools_;
    // The running compression's progress, looked at several times a second while it runs.
    BoardWatch* board_;
    bool running_ = false;
};

}  // namespace lumora
