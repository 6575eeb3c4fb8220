#pragma once

#include <QObject>
#include <filesystem>

#include "app/folder_photos.h"
#include "app/ui_poster.h"

namespace lumora {

// Counts a folder's images on a thread of its own, so a large tree never freezes the window.
// Only the latest request's answer arrives; a new request makes the older ones stale.
class ImageCounter : public QObject {
    Q_OBJECT
  public:
    explicit ImageCounter(QObject* parent = nullptr);
    ~ImageCounter() override;

    void count(const std::filesystem::path& folder, TakenNameCheck check = {});
    // Drops the answer of a request still running.
    void forget() { ++generation_; }

  Q_SIGNALS:
    void counted(const std::filesystem::path& folder, const FolderPhotos& photos);

  private:
    UiPosterPtr poster_;
    long long generation_ = 0;
};

}  // namespace lumora
