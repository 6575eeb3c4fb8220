#pragma once

#include <QDialog>
#include <filesystem>
#include <vector>

#include "app/dialogs.h"

namespace lumora {

// A run's closing report: resizable, never taller than the screen, the summary on top and the
// failures in a list that scrolls on its own. "Open log folder" asks `dialogs` to show the run
// log's folder (offered when the report has one and there are dialogs to ask).
class ReportDialog : public QDialog {
    Q_OBJECT
  public:
    ReportDialog(const RunReport& report, QWidget* parent = nullptr, Dialogs* dialogs = nullptr);

  Q_SIGNALS:
    // "Retry failed photos" was pressed; the dialog closes.
    void retry_requested(const std::vector<std::filesystem::path>& files);
    // "Upload under a new name" was pressed; the dialog closes.
    void rename_requested(const std::vector<std::filesystem::path>& files);

  private:
    void fit_to_screen();
};

}  // namespace lumora
