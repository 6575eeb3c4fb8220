#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

namespace lumora {

// Posts calls from any thread to the UI thread, in posting order. Once detached (the window is
// gone), later posts are dropped, so a late background thread never touches a dead window.
class UiPoster {
  public:
    explicit UiPoster(QObject* context) : context_(context) {}
    void post(std::function<void()> call);
    void detach();

  private:
    std::mutex mutex_;
    QObject* context_;
};

using UiPosterPtr = std::shared_ptr<UiPoster>;

}  // namespace lumora
