/*
 * Streams one download to disk in attempts: begin opens a fresh file, receive checks and appends
 * each chunk, and commit verifies the total and renames the file to its target. A further begin
 * throws away what the earlier attempt wrote, so a retry starts from zero. Checks that need only
 * the first bytes or a running count happen during receive; those that need the whole body wait
 * for commit.
 */
#include "core/upload/drive_file_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "core/common/errors.h"
#include "core/photo/image_signature.h"
#include "core/photo/photo_complete.h"

namespace lumora {
namespace fs = std::filesystem;

namespace {

std::FILE* open_for_writing(const fs::path& path) {
#if defined(_WIN32)
    return ::_wfopen(path.c_str(), L"wb");
#else
    return std::fopen(path.c_str(), "wb");
#endif
}

// The system's words only: a file name could hold a retry marker ("hassle.jpg" holds "ssl").
[[noreturn]] void write_failed(int error) {
    // An error of 0 becomes EIO, so that a failure whose call set no errno is not reported in the
    // words for success.
    throw Failure(std::string("Could not save the downloaded file: ") +
                  std::strerror(error != 0 ? error : EIO));
}

// The media type without parameters, in lower case.
std::string bare_media_type(std::string_view content_type) {
    std::string type(content_type.substr(0, content_type.find(';')));
    while (!type.empty() && type.back() == ' ') type.pop_back();
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return type;
}

// A page or a data answer (a sign-in page, an error in JSON) is never a photo.
bool is_page_or_data(const std::string& type) {
    return type.starts_with("text/") || type == "application/json" || type.ends_with("+json") ||
           type == "application/xhtml+xml" || type == "application/xml" || type.ends_with("+xml");
}

}  // namespace

// A listing of 5000 gives a limit of 5000 and an exact length for commit to demand. A listing of
// none, 0 or more than the cap leaves the cap as the limit and size_listed_ false, so commit then
// compares no length.
DriveFileWriter::DriveFileWriter(fs::path target, std::optional<long long> listed_size,
                                 WrittenFn on_written)
    : target_(std::move(target)),
      limit_(listed_size && *listed_size > 0
                 ? std::min(static_cast<std::uint64_t>(*listed_size), DRIVE_FILE_LIMIT_BYTES)
                 : DRIVE_FILE_LIMIT_BYTES),
      size_listed_(listed_size && *listed_size > 0 &&
                   static_cast<std::uint64_t>(*listed_size) <= DRIVE_FILE_LIMIT_BYTES),
      on_written_(std::move(on_written)) {
    // For "a/b.jpg" this gives "a/.b.jpg.lumora-part": the same folder as the target, so the final
    // move is a plain rename.
    aside_ = target_.parent_path() / (fs::path(".") += target_.filename()) += ".lumora-part";
}

DriveFileWriter::~DriveFileWriter() {
    discard();
}

// Closes before removing, since Windows does not delete a file that is open this way. After a
// successful commit the file has been renamed, so the removal finds nothing.
void DriveFileWriter::discard() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    std::error_code ignored;
    fs::remove(aside_, ignored);
}

void DriveFileWriter::begin(std::string_view content_type) {
    content_type_ = bare_media_type(content_type);
    discard();
    written_ = 0;
    leading_bytes_.clear();
    errno = 0;
    file_ = open_for_writing(aside_);
    if (file_ == nullptr) write_failed(errno);
    if (on_written_) on_written_(0);
}

void DriveFileWriter::receive(std::string_view bytes) {
    // Checked with the first bytes, so that an empty answer is reported as empty.
    if (written_ == 0 && is_page_or_data(content_type_)) {
        throw Failure("The service sent a web page or data (" + content_type_ +
                      ") instead of the photo; nothing was saved.");
    }
    // Subtracting cannot wrap, because written_ never passes limit_. With a limit of 1000 and 900
    // written, a chunk of 100 passes and one of 101 is refused.
    if (bytes.size() > limit_ - written_) {
        throw Failure(size_listed_
                          ? "The downloaded file is larger than the " + std::to_string(limit_) +
                                " bytes that Google Drive lists for it; nothing was saved."
                          : "The downloaded file is larger than " +
                                std::to_string(limit_ / (1024 * 1024)) +
                                " MB, the most this tool takes for one photo; nothing was saved.");
    }
    // The signature may be split over several chunks, so its bytes are gathered here. A body too
    // short to fill it is checked in commit.
    if (leading_bytes_.size() < PHOTO_SIGNATURE_BYTES) {
        leading_bytes_.append(bytes.substr(0, PHOTO_SIGNATURE_BYTES - leading_bytes_.size()));
        // Refused as soon as it can be told, not after the whole body has arrived.
        if (leading_bytes_.size() == PHOTO_SIGNATURE_BYTES) check_signature();
    }
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        // Saved first, because closing and removing the file may change errno.
        const int error = errno;
        discard();
        write_failed(error);
    }
    written_ += bytes.size();
    if (on_written_) on_written_(written_);
}

void DriveFileWriter::check_signature() const {
    if (!has_photo_signature(leading_bytes_)) throw Failure(DRIVE_NOT_A_PHOTO_MESSAGE);
}

void DriveFileWriter::commit() {
    // No file is open before begin, after a failed write or after an earlier commit.
    if (file_ == nullptr) write_failed(EBADF);
    if (written_ == 0) throw Failure(DRIVE_EMPTY_FILE_MESSAGE);
    check_signature();
    // Only a shortfall can get here, as receive refuses any excess.
    if (size_listed_ && written_ != limit_) {
        throw TransientFailure("The download ended early: " + std::to_string(written_) +
                               " of the " + std::to_string(limit_) +
                               " bytes that Google Drive lists for it arrived.");
    }
    errno = 0;
    // Closing flushes buffered bytes, so a full disk may show only now. The stream is gone even
    // when this fails, hence file_ is cleared before the result is examined.
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) write_failed(errno);
    try {
        check_photo_complete(aside_);
    } catch (const Failure& failure) {
        if (std::string_view(failure.what()) == PHOTO_ENDS_EARLY) {
            throw TransientFailure(PHOTO_ENDS_EARLY);
        }
        throw;
    }
    std::error_code error;
    fs::rename(aside_, target_, error);
    if (error) write_failed(error.value());
}

}  // namespace lumora
