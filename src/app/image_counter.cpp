#include "app/image_counter.h"

#include <exception>
#include <thread>

#include "core/photo/image_files.h"

namespace lumora {

ImageCounter::ImageCounter(QObject* parent)
    : QObject(parent), poster_(std::make_shared<UiPoster>(this)) {}

ImageCounter::~ImageCounter() {
    poster_->detach();
}

void ImageCounter::count(const std::filesystem::path& folder) {
    const long long generation = ++generation_;
    // Not waited for: a walk through a slow disk may outlive the window.
    std::thread([this, folder, generation, ui = poster_] {
        long long found = 0;
        std::optional<QString> error;
        try {
            found = static_cast<long long>(collect_image_files(folder).size());
        } catch (const std::exception& failure) {
            error = QString::fromStdString(failure.what());
        }
        ui->post([this, folder, generation, found, error] {
            if (generation == generation_) Q_EMIT counted(folder, found, error);
        });
    }).detach();
}

}  // namespace lumora
