#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <optional>

#include "core/startup/window_settings.h"

namespace lumora {

// What the window keeps in its settings file across runs: the folder where the next folder
// chooser opens, shared by every chooser of the window (the last one chosen in any of them), and
// the upload speed limit.
class FolderMemory : public QObject {
  public:
    // Without a file the folder is remembered only while the window lives.
    FolderMemory(std::filesystem::path file, QObject* parent);

    // Empty when no folder was chosen yet.
    QString start_folder() const;
    void remember(const std::filesystem::path& folder);

    // MB/s, 0 when off; absent when never set.
    std::optional<double> speed_limit_mb() const;
    void remember_speed_limit(double megabytes_per_second);

  private:
    void save();

    std::filesystem::path file_;
    WindowSettings settings_;
};

}  // namespace lumora
