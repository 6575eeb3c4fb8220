/*
 * Reads bytes at chosen offsets and builds numbers and scans on top of them. The ByteSource
 * methods reach the bytes through the virtual size, read and piece, so the same code serves memory
 * and files. BytesInFile keeps the last stretch it read as a window and goes back to the file when
 * a request falls outside it. The views it returns point into that window, so the next read may
 * invalidate them.
 */
#include "core/photo/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/common/errors.h"
#include "core/common/file_bytes.h"

namespace lumora {
namespace {

// Large enough that a scan makes few system calls, small enough to stay in the cache.
constexpr std::size_t SCAN_BYTES = 1 << 20;
// A jump to another place of the file (a TIFF directory, a box) reads this much there.
constexpr std::size_t SMALLEST_FILL = 64 << 10;

bool seek(std::FILE* file, std::uint64_t at) {
#ifdef _WIN32
    return _fseeki64(file, static_cast<long long>(at), SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(at), SEEK_SET) == 0;
#endif
}

}  // namespace

std::optional<unsigned char> ByteSource::byte(std::uint64_t at) {
    std::string_view got = read(at, 1);
    if (got.empty()) return std::nullopt;
    return static_cast<unsigned char>(got[0]);
}

std::optional<std::uint64_t> ByteSource::number(std::uint64_t at, std::size_t count,
                                                bool big_endian) {
    // Eight bytes fill the 64-bit value; a ninth would push the first one out.
    if (count > 8 || !has(at, count)) return std::nullopt;
    std::string_view got = read(at, count);
    if (got.size() != count) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The most significant byte goes in first: little-endian 01 02 takes index 1, then 0,
        // giving 0x0201, or 513.
        std::size_t index = big_endian ? i : count - 1 - i;
        value = (value << 8) | static_cast<unsigned char>(got[index]);
    }
    return value;
}

std::optional<std::uint64_t> ByteSource::next_ff(std::uint64_t from) {
    for (std::uint64_t at = from; at < size();) {
        std::string_view part = piece(at);
        if (part.empty()) return std::nullopt;
        const void* found = std::memchr(part.data(), 0xFF, part.size());
        if (found) return at + (static_cast<const char*>(found) - part.data());
        at += part.size();
    }
    return std::nullopt;
}

// True at once when `from` is at or past the end, which zero_tail needs for data that reaches the
// end of the file.
bool ByteSource::only_zeros_from(std::uint64_t from) {
    for (std::uint64_t at = from; at < size();) {
        std::string_view part = piece(at);
        if (part.empty()) return false;
        if (std::any_of(part.begin(), part.end(), [](char c) { return c != 0; })) return false;
        at += part.size();
    }
    return true;
}

bool ByteSource::zero_tail(std::uint64_t start, std::uint64_t end, std::uint64_t run) {
    if (start >= end || end > size()) return false;
    // start < end is settled above, so neither subtraction wraps. With start 100, end 1000 and run
    // 64 the check begins at 936; a run of 2000 begins it at 100.
    const std::uint64_t from = end - std::min(run, end - start);
    // The data's own last bytes first: for a whole photo they are rarely all zeros, so the
    // padding after it is seldom read.
    for (std::uint64_t at = from; at < end;) {
        std::string_view part =
            read(at, static_cast<std::size_t>(std::min<std::uint64_t>(end - at, SCAN_BYTES)));
        if (part.empty()) return false;
        if (std::any_of(part.begin(), part.end(), [](char c) { return c != 0; })) return false;
        at += part.size();
    }
    return only_zeros_from(end);
}

std::string_view BytesInMemory::read(std::uint64_t at, std::size_t count) {
    if (at >= bytes_.size()) return {};
    return bytes_.substr(static_cast<std::size_t>(at), count);
}

BytesInFile::BytesInFile(const std::filesystem::path& file) {
    file_ = open_for_reading(file);
    // A folder opens on some systems; asking its size names the problem.
    std::error_code error;
    size_ = std::filesystem::file_size(file, error);
    if (error) throw FileReadFailure(error.message());
}

std::string_view BytesInFile::read(std::uint64_t at, std::size_t count) {
    if (at >= size_) return {};
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - at));
    // Written with subtractions so that no sum can overflow, each guarded by the test before it. A
    // window of 65536 bytes at 1000 serves 100 bytes at 66436, but not at 66437.
    if (at >= window_at_ && count <= window_.size() && at - window_at_ <= window_.size() - count) {
        return std::string_view(window_).substr(static_cast<std::size_t>(at - window_at_), count);
    }
    window_.resize(std::max(count, SMALLEST_FILL));
    window_at_ = at;
    errno = 0;
    if (!seek(file_.get(), at)) fail_with_errno(errno);
    std::size_t got = std::fread(window_.data(), 1, window_.size(), file_.get());
    // A short read is an error only if the stream says so; otherwise the file has ended.
    if (got < window_.size() && std::ferror(file_.get())) fail_with_errno(errno);
    // A file that shrank since it was opened gives fewer bytes: the photo ends there.
    window_.resize(got);
    return std::string_view(window_).substr(0, std::min(count, got));
}

// Leaves the window as it is. Moving the file position does not upset read, which seeks before
// each fread.
std::size_t BytesInFile::read_into(std::uint64_t at, char* out, std::size_t count) {
    if (at >= size_) return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - at));
    errno = 0;
    if (!seek(file_.get(), at)) fail_with_errno(errno);
    const std::size_t got = std::fread(out, 1, count, file_.get());
    if (got < count && std::ferror(file_.get())) fail_with_errno(errno);
    return got;
}

// Hands out the rest of the window from `at`, however short, before reading a fresh stretch of up
// to SCAN_BYTES; the scans advance by the size they get.
std::string_view BytesInFile::piece(std::uint64_t at) {
    if (at >= window_at_ && at - window_at_ < window_.size()) {
        return std::string_view(window_).substr(static_cast<std::size_t>(at - window_at_));
    }
    return read(at, SCAN_BYTES);
}

}  // namespace lumora
