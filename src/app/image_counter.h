#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <optional>

#include "app/ui_poster.h"

namespace lumora {

// Counts a folder's images on a thread of its own, so a large tree never freezes the window.
// Only the latest request's answer arrives; a new request makes the older ones stale.
class ImageCounter : public QObject {
    Q_OBJECT
  public:
    explicit ImageCounter(QObject* parent = nullptr);
    ~ImageCounter() override;

    void count(const std::filesystem::path& folder);
    // Drops the answer of a request still running.
    void forget() { ++generation_; }

  Q_SIGNALS:
    // `error` is set when the folder cannot be read; `count` is then 0.
    void counted(const std::filesystem::path& folder, long long count,
                 const std::optional<QString>& error);

  private:
    UiPosterPtr poster_;
    long long generation_ = 0;
};

}  // namespace lumora
