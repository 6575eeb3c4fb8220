#pragma once

#include <QString>
#include <filesystem>

#include "core/startup/paths.h"

namespace lumora {

// A folder chooser's answer as a path.
inline std::filesystem::path to_path(const QString& text) {
    return std::filesystem::path(text.toStdU16String());
}

// A path as this system's users write it.
inline QString shown_path(const std::filesystem::path& path) {
    return QString::fromStdString(display_path(path));
}

}  // namespace lumora
