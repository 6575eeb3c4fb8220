#pragma once

// The bytes of a multipart file part as libcurl pulls them: from memory or from a file.
// Internal to src/core/net.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace lumora::net_detail {

class PartReader {
  public:
    virtual ~PartReader() = default;
    virtual std::uint64_t size() const = 0;
    // Copies up to `capacity` bytes into `buffer`; throws Failure when they cannot be read.
    virtual std::size_t read(char* buffer, std::size_t capacity) = 0;
    // False when the offset cannot be reached.
    virtual bool seek(std::uint64_t offset) = 0;
};

// Reads the caller's bytes, which must outlive the reader.
std::unique_ptr<PartReader> memory_part(std::string_view data);

// Opens the file now and takes its size now; throws Failure with the system's message when it
// cannot be opened. A file that shrinks while it is sent fails the read.
std::unique_ptr<PartReader> file_part(const std::filesystem::path& path);

// Reads through `reader` and, once every byte was read in order from the start (a rewind to the
// start begins again), sets `digest_hex` to their SHA-256.
std::unique_ptr<PartReader> hashing_part(std::unique_ptr<PartReader> reader,
                                         std::string& digest_hex);

}  // namespace lumora::net_detail
