/*
 * Pairs each photo with the earliest one of the same base name, and words the error for the later
 * one.
 */
#include "core/upload/name_collisions.h"

#include <map>

#include "core/common/path_text.h"

namespace lumora {

std::vector<NameCollision> find_name_collisions(const std::vector<std::filesystem::path>& files) {
    std::vector<NameCollision> collisions;
    std::map<std::string, std::size_t> first_of_name;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // emplace keeps an existing entry, so three photos of one name at 0, 1 and 2 give {0, 1}
        // and {0, 2}.
        const auto [known, added] = first_of_name.emplace(path_shown(files[i].filename()), i);
        if (!added) collisions.push_back({known->second, i});
    }
    return collisions;
}

std::string name_collision_error(const std::string& first, const std::string& later) {
    return "Not sent: " + later + " has the same file name as " + first +
           ", and the event keeps one photo per name." + NAME_COLLISION_ADVICE;
}

}  // namespace lumora
