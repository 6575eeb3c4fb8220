#pragma once

#include <QObject>
#include <QString>
#include <filesystem>

#include "core/startup/window_settings.h"

namespace lumora {

// The folder where the next folder chooser opens, shared by every chooser of the window: the
// last one chosen in any of them, kept in the window's settings file across runs.
class FolderMemory : public QObject {
  public:
    // Without a file the folder is remembered only while the window lives.
    FolderMemory(std::filesystem::path file, QObject* parent);

    // Empty when no folder was chosen yet.
    QString start_folder() const;
    void remember(const std::filesystem::path& folder);

  private:
    std::filesystem::path file_;
    WindowSettings settings_;
};

}  // namespace lumora
