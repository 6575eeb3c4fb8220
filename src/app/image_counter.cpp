#include "app/image_counter.h"

#include <exception>
#include <thread>

#include "core/photo/image_files.h"
#include "core/upload/name_collisions.h"
#include "core/upload/upload_folder.h"

namespace lumora {
namespace {

FolderPhotos look_at(const std::filesystem::path& folder) {
    FolderPhotos photos;
    try {
        const std::vector<std::filesystem::path> files = collect_image_files(folder);
        photos.count = static_cast<long long>(files.size());
        for (const NameCollision& collision : find_name_collisions(files)) {
            photos.same_names.push_back(
                {QString::fromStdString(relative_name(files[collision.first], folder)),
                 QString::fromStdString(relative_name(files[collision.later], folder))});
        }
    } catch (const std::exception& failure) {
        photos = FolderPhotos{};
        photos.error = QString::fromStdString(failure.what());
    }
    return photos;
}

}  // namespace

ImageCounter::ImageCounter(QObject* parent)
    : QObject(parent), poster_(std::make_shared<UiPoster>(this)) {}

ImageCounter::~ImageCounter() {
    poster_->detach();
}

void ImageCounter::count(const std::filesystem::path& folder) {
    const long long generation = ++generation_;
    // Not waited for: a walk through a slow disk may outlive the window.
    std::thread([this, folder, generation, ui = poster_] {
        FolderPhotos photos = look_at(folder);
        ui->post([this, folder, generation, photos = std::move(photos)] {
            if (generation == generation_) Q_EMIT counted(folder, photos);
        });
    }).detach();
}

}  // namespace lumora
