#pragma once

// Room on the disk before a download, so that a photo never fills it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace lumora {

// Kept free beside every download: the system and other programs need room too.
inline constexpr std::uintmax_t FREE_SPACE_RESERVE_BYTES = 64ULL * 1024 * 1024;

// The message when `available` bytes cannot take `needed` more and the reserve; none when they
// can. `folder` is shown as it is.
std::optional<std::string> free_space_shortfall(std::uintmax_t available, std::uintmax_t needed,
                                                const std::string& folder);

// The bytes free on the disk that holds a folder; none when it cannot be told.
using FreeSpaceFn = std::function<std::optional<std::uintmax_t>(const std::filesystem::path&)>;
// The file system's own figure.
std::optional<std::uintmax_t> disk_free_space(const std::filesystem::path& folder);

// Throws Failure with that message when the disk of `folder` (as `free_space` tells, the file
// system's own figure when it is empty) is short of room; says nothing when its free space cannot
// be told.
void require_free_space(const std::filesystem::path& folder, std::uintmax_t needed,
                        const FreeSpaceFn& free_space = {});

}  // namespace lumora
