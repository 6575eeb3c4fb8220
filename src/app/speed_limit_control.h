#pragma once

#include <QWidget>

class QCheckBox;
class QDoubleSpinBox;

namespace lumora {

class FolderMemory;

// "Limit upload speed": off, or a number of MB/s for all of a run's connections together. It
// starts as last set in the window (kept in its settings file), else as UPLOAD_SPEED_LIMIT says,
// and stays open while a run goes on, which keeps to each change from the next bytes on.
class SpeedLimitControl : public QWidget {
    Q_OBJECT
  public:
    SpeedLimitControl(FolderMemory& memory, double setting_mb, QWidget* parent = nullptr);

    // The limit now; 0 when off.
    double megabytes_per_second() const;
    double bytes_per_second() const;

  Q_SIGNALS:
    void limit_changed();

  private:
    void changed();

    FolderMemory& memory_;
    QCheckBox* enabled_;
    QDoubleSpinBox* value_;
};

}  // namespace lumora
