#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/photo/file_header.h"

namespace lumora {

// The most that re-encoding a photo file holds in memory at once, from its size and header alone:
// the file's bytes, the decoded picture and the fitting's copies beside it (an upright encoding,
// the encodings tried), which stay within half the picture again (bench/photo_fit_bench). The
// file's size alone when its header does not open; 0 when the file cannot be seen. Never throws.
std::uint64_t photo_work_bytes(const std::filesystem::path& path);

// The same from a size and a header already read.
std::uint64_t photo_work_bytes(std::uint64_t file_size, const std::optional<FileHeader>& header);

}  // namespace lumora
