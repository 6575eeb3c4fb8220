#pragma once

#include <QObject>
#include <filesystem>

#include "app/folder_photos.h"

namespace lumora {

class BackgroundWork;

// Counts a folder's images off the UI thread, so a large tree never freezes the window.
// Only the latest request's answer arrives; a new request makes the older ones stale.
class ImageCounter : public QObject {
    Q_OBJECT
  public:
    explicit ImageCounter(QObject* parent = nullptr);

    void count(const std::filesystem::path& folder, TakenNameCheck check = {});
    // Drops the answer of a request still running.
    void forget() { ++generation_; }

  Q_SIGNALS:
    void counted(const std::filesystem::path& folder, const FolderPhotos& photos);

  private:
    BackgroundWork* work_;
    long long generation_ = 0;
};

}  // namespace lumora
