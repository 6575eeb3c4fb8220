#pragma once

#include <QObject>
#include <filesystem>
#include <functional>

#include "app/folder_photos.h"

namespace lumora {

class ImageCounter;

// Looks at a folder's photos off the UI thread, then carries on on the UI thread with what asked
// for the count. Only the latest request carries on: a new one makes a pending one stale.
class CountThen : public QObject {
    Q_OBJECT
  public:
    using Next = std::function<void(const FolderPhotos& photos)>;

    explicit CountThen(QObject* parent = nullptr);

    void count(const std::filesystem::path& folder, Next next, TakenNameCheck check = {});
    bool counting() const { return static_cast<bool>(next_); }

  private:
    ImageCounter* counter_;
    Next next_;
};

}  // namespace lumora
