#pragma once

// Random access to a photo's bytes, whether they are in memory or in a file that is read piece
// by piece: the completeness check looks at a few places of files that may be gigabytes long.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/file_bytes.h"

namespace lumora {

class ByteSource {
  public:
    virtual ~ByteSource() = default;

    virtual std::uint64_t size() const = 0;
    // Up to `count` bytes from `at`: fewer only where the bytes end. Valid until the next read.
    virtual std::string_view read(std::uint64_t at, std::size_t count) = 0;
    // The bytes from `at` that can be had without another read of the file (at least one,
    // unless `at` is past the end), for scans that go on piece by piece.
    virtual std::string_view piece(std::uint64_t at) = 0;

    bool has(std::uint64_t at, std::uint64_t count) const {
        return at <= size() && count <= size() - at;
    }
    std::optional<unsigned char> byte(std::uint64_t at);
    // A whole number of `count` bytes (0 to 8) at `at`; nothing where it runs past the end.
    std::optional<std::uint64_t> number(std::uint64_t at, std::size_t count, bool big_endian);
    std::optional<std::uint64_t> be(std::uint64_t at, std::size_t count) {
        return number(at, count, true);
    }
    std::optional<std::uint64_t> le(std::uint64_t at, std::size_t count) {
        return number(at, count, false);
    }
    // Where the next 0xFF byte at or after `from` is; nothing when there is none.
    std::optional<std::uint64_t> next_ff(std::uint64_t from);
    // Whether every byte from `from` to the end is zero (padding).
    bool only_zeros_from(std::uint64_t from);
    // Whether the data the format places at [start, end) ends in zeros that run on to the end of
    // the file: its last `run` bytes (all of them, when fewer) and everything after it. A writer
    // that sets the file's size before it fills the file in leaves exactly that.
    bool zero_tail(std::uint64_t start, std::uint64_t end, std::uint64_t run);
};

class BytesInMemory final : public ByteSource {
  public:
    explicit BytesInMemory(std::string_view bytes) : bytes_(bytes) {}

    std::uint64_t size() const override { return bytes_.size(); }
    std::string_view read(std::uint64_t at, std::size_t count) override;
    std::string_view piece(std::uint64_t at) override { return read(at, bytes_.size()); }

  private:
    std::string_view bytes_;
};

// Keeps one window of the file in memory and moves it where the reads go.
class BytesInFile final : public ByteSource {
  public:
    // Throws Failure with the system's message when the file cannot be opened.
    explicit BytesInFile(const std::filesystem::path& file);

    std::uint64_t size() const override { return size_; }
    // Throws Failure with the system's message when the file cannot be read.
    std::string_view read(std::uint64_t at, std::size_t count) override;
    std::string_view piece(std::uint64_t at) override;
    // Up to `count` bytes from `at` straight into `out`, past the window (a decoder's large
    // reads are not kept twice); how many there were. Throws as read does.
    std::size_t read_into(std::uint64_t at, char* out, std::size_t count);

    // The open file, for a reader that goes on where this one looked (its position is left
    // anywhere).
    std::FILE* file() const { return file_.get(); }

  private:
    OpenFile file_;
    std::uint64_t size_ = 0;
    std::string window_;
    std::uint64_t window_at_ = 0;
};

}  // namespace lumora
