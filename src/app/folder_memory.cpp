/*
 * Answers from settings kept in memory, which are read once at construction and written back as a
 * whole after each change.
 */
#include "app/folder_memory.h"

#include <exception>

namespace lumora {

FolderMemory::FolderMemory(std::filesystem::path file, QObject* parent)
    : QObject(parent), file_(std::move(file)) {
    if (!file_.empty()) settings_ = read_window_settings(file_);
}

QString FolderMemory::start_folder() const {
    // UTF-16 carries folder names that the local 8-bit encoding could not.
    return QString::fromStdU16String(settings_.last_folder.u16string());
}

void FolderMemory::remember(const std::filesystem::path& folder) {
    settings_.last_folder = folder;
    save();
}

std::optional<double> FolderMemory::speed_limit_mb() const {
    return settings_.upload_speed_limit_mb;
}

void FolderMemory::remember_speed_limit(double megabytes_per_second) {
    settings_.upload_speed_limit_mb = megabytes_per_second;
    save();
}

void FolderMemory::save() {
    if (file_.empty()) return;
    try {
        // Both values go out together, so remembering a folder keeps the speed limit in the file.
        write_window_settings(file_, settings_);
    } catch (const std::exception&) {
        // A convenience only: what was set still holds for the rest of this run.
    }
}

}  // namespace lumora
