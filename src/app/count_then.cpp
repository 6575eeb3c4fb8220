/*
 * Parks the caller's continuation in next_ while the counter works, then hands it the photos. A
 * count() before the answer replaces that continuation, so the earlier caller is not called back.
 */
#include "app/count_then.h"

#include <utility>

#include "app/image_counter.h"

namespace lumora {

CountThen::CountThen(QObject* parent) : QObject(parent), counter_(new ImageCounter(this)) {
    connect(counter_, &ImageCounter::counted, this,
            [this](const std::filesystem::path&, const FolderPhotos& photos) {
                // Taken first: the next step may ask for another count.
                const Next next = std::exchange(next_, nullptr);
                if (next) next(photos);
            });
}

void CountThen::count(const std::filesystem::path& folder, Next next, TakenNameCheck check) {
    next_ = std::move(next);
    // next_ is set before this call, so counting() is already true when the work begins.
    counter_->count(folder, std::move(check));
}

}  // namespace lumora
