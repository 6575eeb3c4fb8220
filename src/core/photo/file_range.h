#pragma once

// A decoder's view of a photo file: its first bytes only (what check_photo_complete says a
// decoder reads), read where the decoder asks, straight into the decoder's buffer. Internal to
// src/core/photo.

#include <cstdint>
#include <filesystem>

#include <vips/vips8>

#include "core/photo/byte_source.h"
#include "core/photo/photo_input.h"

namespace lumora::photo_codec {

class FileRange {
  public:
    // Throws FileReadFailure with the system's message when the file cannot be opened.
    FileRange(const std::filesystem::path& file, std::uint64_t length);

    // Up to `count` bytes from the position into `out`, moving on past them: how many (0 at the
    // end), or -1 when the file cannot be read.
    std::int64_t read(void* out, std::uint64_t count) noexcept;
    // Moves the position as fseek does (SEEK_SET, SEEK_CUR, SEEK_END of the range): the new
    // position, or -1 when it would lie outside the range.
    std::int64_t seek(std::int64_t offset, int whence) noexcept;
    std::uint64_t position() const { return position_; }
    std::uint64_t length() const { return length_; }

  private:
    BytesInFile file_;
    std::uint64_t length_;
    std::uint64_t position_ = 0;
};

// A libvips source of the photo: its bytes in memory (not copied: they must outlive it), or a
// FileRange of its file. Throws as FileRange.
vips::VSource photo_source(const PhotoInput& input);

}  // namespace lumora::photo_codec
