#pragma once

// One look at a photo file before it is prepared: its size, whether it begins like a photo,
// whether it is whole and its header, read through one opening of the file. The preparer passes
// the look on instead of opening the file again for each question.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>

#include "core/photo/file_header.h"

namespace lumora {

struct PhotoProbe {
    std::uintmax_t size = 0;
    bool photo_signature = false;
    // How many leading bytes a decoder reads (check_photo_complete).
    std::uint64_t read_to = 0;
    // None when the image library cannot open the header.
    std::optional<FileHeader> header;
    // Why the file cannot go (it cannot be read, is incomplete, is no photo): thrown when the
    // photo is prepared, so that it fails in its preparation like any other photo.
    std::exception_ptr failure;

    // The photo may go out exactly as stored: it is whole, begins like a photo, opens, is
    // upright and within `limit` bytes (absent: no limit).
    bool goes_as_stored(std::optional<long long> limit) const;
};

// Never throws; a failure is kept in the probe.
PhotoProbe probe_photo(const std::filesystem::path& path);

}  // namespace lumora
