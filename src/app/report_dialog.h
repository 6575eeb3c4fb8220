#pragma once

#include <QDialog>

#include "app/dialogs.h"

namespace lumora {

// A run's closing report: resizable, never taller than the screen, the summary on top and the
// failures in a list that scrolls on its own.
class ReportDialog : public QDialog {
    Q_OBJECT
  public:
    ReportDialog(const RunReport& report, QWidget* parent = nullptr);
    bool retry_requested() const { return retry_requested_; }

  private:
    void fit_to_screen();
    bool retry_requested_ = false;
};

}  // namespace lumora
