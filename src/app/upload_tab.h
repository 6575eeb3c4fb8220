#pragma once

#include <QWidget>
#include <filesystem>
#include <memory>

#include "app/app_services.h"

namespace lumora {

class AssignmentForm;
class FolderMemory;
class TaskDesk;
class UploadController;
class UploadPanel;

// The Upload tab: the assignment and photo cards above, and below them, always in view, the run's
// Start, Pause and Cancel buttons and the speed limit. It owns the controller that runs its
// tasks on the window's desk.
class UploadTab : public QWidget {
    Q_OBJECT
  public:
    UploadTab(const AppServices& services, TaskDesk& desk, FolderMemory& folders,
              QWidget* parent = nullptr);
    // The controller goes before the controls it drives.
    ~UploadTab() override;

    // Reads the last assignment back, and checks the connection when the services ask for it.
    void start();
    // A folder dropped on the window while this tab is in view.
    void take_folder(const std::filesystem::path& folder);

  private:
    const AppServices services_;
    AssignmentForm* form_;
    UploadPanel* photos_;
    std::unique_ptr<UploadController> controller_;
};

}  // namespace lumora
