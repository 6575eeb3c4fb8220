/*
 * Owns one file on disk from opening to deletion: write() fills it, finish() closes it, and the
 * destructor deletes it. Moving hands over the path, so only one object deletes the file.
 */
#include "devserver/spooled_file.h"

#include <system_error>
#include <utility>

namespace lumora::devserver {

SpooledFile::SpooledFile(std::filesystem::path path)
    : path_(std::move(path)), out_(path_, std::ios::binary | std::ios::trunc) {}

SpooledFile::~SpooledFile() {
    remove();
}

SpooledFile::SpooledFile(SpooledFile&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      out_(std::move(other.out_)),
      size_(std::exchange(other.size_, 0)) {}

SpooledFile& SpooledFile::operator=(SpooledFile&& other) noexcept {
    if (this != &other) {
        // The file held so far is deleted before the other one is taken over.
        remove();
        path_ = std::exchange(other.path_, {});
        out_ = std::move(other.out_);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

bool SpooledFile::write(const char* data, std::size_t length) {
    out_.write(data, static_cast<std::streamsize>(length));
    size_ += length;
    return static_cast<bool>(out_);
}

bool SpooledFile::finish() {
    if (!out_.is_open()) return false;
    out_.close();
    // Stream errors persist, so this also reports a write that failed earlier.
    return !out_.fail();
}

void SpooledFile::remove() {
    if (out_.is_open()) out_.close();
    if (path_.empty()) return;
    std::error_code ignored;
    // A file already renamed elsewhere is no longer at this path, and nothing happens.
    std::filesystem::remove(path_, ignored);
    path_.clear();
}

}  // namespace lumora::devserver
