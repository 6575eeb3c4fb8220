#pragma once

// What a photo is decoded from: its bytes in memory, or the leading part of its file that a
// decoder reads (check_photo_complete says how far), read piece by piece as the decoder asks.
// From the file, a large TIFF, HEIF or BMP is never held whole beside its decoded picture.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace lumora {

class PhotoInput {
  public:
    // Bytes that the caller keeps alive and unchanged while the input is in use. Implicit, so
    // that bytes in memory are a photo input wherever one is asked for.
    PhotoInput(const std::string& bytes);  // NOLINT(google-explicit-constructor)

    // The first `length` bytes of `file` (fewer when it is shorter), as its decoder reads them:
    // a TIFF, HEIF or plain BMP from the file, piece by piece; any other in memory, read now (their
    // decoders want every byte at hand). Throws FileReadFailure with the system's message when
    // the file cannot be read, PhotoMemoryFailure when there is no memory for its bytes.
    static PhotoInput read_from(const std::filesystem::path& file, std::uint64_t length);

    // How many bytes the photo has.
    std::uint64_t size() const { return size_; }
    // Whether the bytes are in memory (bytes() then gives them all).
    bool in_memory() const { return bytes_ != nullptr; }
    const std::string& bytes() const { return *bytes_; }
    const std::filesystem::path& file() const { return file_; }

    // Up to LEADING_BYTES of the start, for the header checks; every byte when in memory.
    const std::string& leading() const { return in_memory() ? *bytes_ : leading_; }
    // Whether leading() holds every byte of the photo.
    bool leading_is_whole() const { return leading().size() == size_; }

    // Every byte, read from the file when it is not in memory. Throws as read_from.
    std::string read_all() const;

    static constexpr std::size_t LEADING_BYTES = 64 << 10;

  private:
    PhotoInput() = default;

    std::shared_ptr<const std::string> owned_;  // bytes read by read_from, shared by copies
    const std::string* bytes_ = nullptr;
    std::filesystem::path file_;
    std::uint64_t size_ = 0;
    std::string leading_;
};

}  // namespace lumora
