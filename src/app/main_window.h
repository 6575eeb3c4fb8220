#pragma once

#include <QFont>
#include <QWidget>
#include <memory>

#include "app/app_services.h"

class QTabWidget;

namespace lumora {

class ActivityPanel;
class Dialogs;
class Notifier;
class TaskDesk;
class ToolsPanel;
class UploadTab;

// The main window: the header, the Upload and Tools tabs and the activity panel, put together.
// The tabs run their tasks on one desk, one task at a time.
class MainWindow : public QWidget {
    Q_OBJECT
  public:
    MainWindow(const QFont& log_font, AppServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void build(const QFont& log_font, Notifier& notifier);

    AppServices services_;
    std::unique_ptr<Dialogs> owned_dialogs_;
    std::unique_ptr<Notifier> owned_notifier_;
    Dialogs* dialogs_;
    QTabWidget* notebook_ = nullptr;
    UploadTab* upload_ = nullptr;
    ToolsPanel* tools_ = nullptr;
    ActivityPanel* activity_ = nullptr;
    TaskDesk* desk_ = nullptr;
};

}  // namespace lumora
