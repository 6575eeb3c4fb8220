#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace lumora {

// Two photos of one folder with the same file name, as paths relative to the folder. The event
// keeps one photo per name, so only the first (in collection order) is sent.
struct SameName {
    QString sent;
    QString not_sent;
};

// What a folder holds for an upload.
struct FolderPhotos {
    long long count = 0;
    std::vector<SameName> same_names;
    std::optional<QString> error;  // the folder cannot be read; count is then 0
};

}  // namespace lumora
