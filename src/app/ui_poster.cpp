#include "app/ui_poster.h"

#include <QMetaObject>

namespace lumora {

void UiPoster::post(std::function<void()> call) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!context_) return;
    // Queued calls to one receiver run in posting order.
    QMetaObject::invokeMethod(context_, std::move(call), Qt::QueuedConnection);
}

void UiPoster::detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    context_ = nullptr;
}

}  // namespace lumora
