/*
 * Supplies the bytes of a multipart part on demand, from memory or from an open file, and can hash
 * them on their way out. Both sources fix their size when they are made and keep a read position
 * that seek moves, so a sender can rewind and send the part again. The hashing reader wraps
 * another reader, passes its calls through and tracks how far the digest has come.
 */
#include "core/net/part_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/common/errors.h"
#include "core/common/read_stream.h"
#include "core/common/sha256.h"

namespace lumora::net_detail {
namespace {

class MemoryPart : public PartReader {
  public:
    explicit MemoryPart(std::string_view data) : data_(data) {}
    std::uint64_t size() const override { return data_.size(); }
    std::size_t read(char* buffer, std::size_t capacity) override {
        // position_ cannot pass the size, because seek refuses larger offsets, so this subtraction
        // does not wrap. At the end n is 0, which marks the end of the part.
        const std::size_t n = std::min(capacity, data_.size() - position_);
        std::memcpy(buffer, data_.data() + position_, n);
        position_ += n;
        return n;
    }
    bool seek(std::uint64_t offset) override {
        if (offset > data_.size()) return false;
        position_ = static_cast<std::size_t>(offset);
        return true;
    }

  private:
    std::string_view data_;
    std::size_t position_ = 0;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

[[noreturn]] void fail_with_errno(int error) {
    // An errno of 0 means that the C library gave no reason; EIO stands in so that the message
    // does not read like a success.
    throw Failure(std::generic_category().message(error != 0 ? error : EIO));
}

// The size of the open file, so that a file replaced by name meanwhile cannot confuse it.
std::uint64_t open_file_size(std::FILE* file) {
#ifdef _WIN32
    struct _stat64 status {};
    if (::_fstat64(_fileno(file), &status) != 0) fail_with_errno(errno);
    if ((status.st_mode & _S_IFDIR) != 0) fail_with_errno(EISDIR);
#else
    struct stat status {};
    if (::fstat(fileno(file), &status) != 0) fail_with_errno(errno);
    // On POSIX systems opening a directory for reading can succeed, so it is turned away here
    // rather than at the first read.
    if (S_ISDIR(status.st_mode)) fail_with_errno(EISDIR);
#endif
    return static_cast<std::uint64_t>(status.st_size);
}

bool seek_to(std::FILE* file, std::uint64_t offset) {
#ifdef _WIN32
    // long has 32 bits on Windows, so plain fseek could not reach offsets beyond 2 GiB.
    return ::_fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

class FilePart : public PartReader {
  public:
    explicit FilePart(const std::filesystem::path& path) {
        // Cleared first, so that a value left by some earlier call is not reported as the reason.
        errno = 0;
        file_.reset(open_read_stream(path));
        if (!file_) fail_with_errno(errno);
        size_ = open_file_size(file_.get());
    }

    std::uint64_t size() const override { return size_; }

    std::size_t read(char* buffer, std::size_t capacity) override {
        // Bounded by the size taken at opening: a file of 100 bytes that grows to 150 still yields
        // 100, matching what size() told.
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(capacity, size_ - position_));
        if (wanted == 0) return 0;
        errno = 0;
        const std::size_t got = std::fread(buffer, 1, wanted, file_.get());
        if (got < wanted && std::ferror(file_.get())) fail_with_errno(errno);
        // A file cut short while it is sent would otherwise end the part early.
        if (got == 0) throw Failure("The file became shorter while it was being sent.");
        position_ += got;
        return got;
    }

    bool seek(std::uint64_t offset) override {
        // position_ changes only after the stream has moved, so a refused seek leaves the count as
        // it was.
        if (offset > size_ || !seek_to(file_.get(), offset)) return false;
        position_ = offset;
        return true;
    }

  private:
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
};

class HashingPart : public PartReader {
  public:
    HashingPart(std::unique_ptr<PartReader> reader, std::string& digest_hex)
        : reader_(std::move(reader)), digest_hex_(digest_hex) {}

    std::uint64_t size() const override { return reader_->size(); }

    std::size_t read(char* buffer, std::size_t capacity) override {
        const std::size_t got = reader_->read(buffer, capacity);
        // Only bytes that continue the hashed run are added. With 100 bytes hashed, a seek to 40
        // and a read of 30 pass through unhashed, as position_ is 40 and hashed_to_ is 100.
        if (digest_ && position_ == hashed_to_) {
            digest_->add(std::string_view(buffer, got));
            hashed_to_ += got;
            // An empty part gets here on its first read, with 0 of 0 bytes. Emptying digest_ keeps
            // further reads at the end from finishing it twice.
            if (hashed_to_ == reader_->size())
                digest_hex_ = std::exchange(digest_, {})->finish_hex();
        }
        position_ += got;
        return got;
    }

    bool seek(std::uint64_t offset) override {
        if (!reader_->seek(offset)) return false;
        position_ = offset;
        if (offset == 0) {
            digest_ = std::make_unique<Sha256>();
            hashed_to_ = 0;
        }
        return true;
    }

  private:
    std::unique_ptr<PartReader> reader_;
    // Refers to the caller's string, which must outlive this reader; it is written only when the
    // last byte has been hashed.
    std::string& digest_hex_;
    std::unique_ptr<Sha256> digest_ = std::make_unique<Sha256>();
    std::uint64_t position_ = 0;
    std::uint64_t hashed_to_ = 0;
};

}  // namespace

std::unique_ptr<PartReader> hashing_part(std::unique_ptr<PartReader> reader,
                                         std::string& digest_hex) {
    return std::make_unique<HashingPart>(std::move(reader), digest_hex);
}

std::unique_ptr<PartReader> memory_part(std::string_view data) {
    return std::make_unique<MemoryPart>(data);
}

std::unique_ptr<PartReader> file_part(const std::filesystem::path& path) {
    return std::make_unique<FilePart>(path);
}

}  // namespace lumora::net_detail
