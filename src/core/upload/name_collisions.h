#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace lumora {

// Two photos of one run with the same base name, as positions in the run's list. The service
// keeps one photo per name, so only the first (in collection order) is sent; the later one is
// reported failed.
struct NameCollision {
    std::size_t first = 0;
    std::size_t later = 0;
};

// Every later photo whose base name an earlier one already has, in collection order.
std::vector<NameCollision> find_name_collisions(const std::vector<std::filesystem::path>& files);

// How the failure of the later photo ends: what to do about it.
inline constexpr const char* NAME_COLLISION_ADVICE = " Rename one of them and upload again.";

// The failure of the later photo, naming both (as display names), then NAME_COLLISION_ADVICE.
std::string name_collision_error(const std::string& first, const std::string& later);

}  // namespace lumora
