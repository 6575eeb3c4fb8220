#pragma once

#include <QFont>
#include <QWidget>
#include <memory>

#include "app/app_services.h"

class QPushButton;
class QTabWidget;

namespace lumora {

class ActivityPanel;
class AssignmentForm;
class CompressController;
class FolderMemory;
class Dialogs;
class Notifier;
class SpeedLimitControl;
class TaskDesk;
class ToolsPanel;
class UploadController;
class UploadPanel;

// The main window: the header, the Upload and Tools tabs and the activity panel, put together.
// The tabs' controllers run their tasks.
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

    AppServices services_;
    std::unique_ptr<Dialogs> owned_dialogs_;
    std::unique_ptr<Notifier> owned_notifier_;
    Dialogs* dialogs_;
    QTabWidget* notebook_ = nullptr;
    AssignmentForm* assignment_ = nullptr;
    UploadPanel* photos_ = nullptr;
    ToolsPanel* tools_ = nullptr;
    ActivityPanel* activity_ = nullptr;
    QPushButton* upload_button_ = nullptr;
    QPushButton* pause_button_ = nullptr;
    SpeedLimitControl* speed_limit_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    TaskDesk* desk_ = nullptr;
    UploadController* upload_ = nullptr;
    CompressController* compress_ = nullptr;
};

}  // namespace lumora
