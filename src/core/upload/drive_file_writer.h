#pragma once

// Saves one Drive file as its bytes arrive from the service, never holding it whole.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/net/http.h"
#include "core/photo/photo_complete.h"

namespace lumora {

// The most a Drive file may hold, whatever its listing says.
inline constexpr std::uint64_t DRIVE_FILE_LIMIT_BYTES = PHOTO_FILE_LIMIT_BYTES;

inline constexpr const char* DRIVE_EMPTY_FILE_MESSAGE =
    "Downloaded an empty file from Google Drive";
inline constexpr const char* DRIVE_NOT_A_PHOTO_MESSAGE =
    "The downloaded file is not a photo: its bytes begin like no image format this tool reads.";

// Writes the body into a file beside the target and moves it into place only once it is whole
// and looks like a photo, so a failed or refused download never leaves a file at the target.
// Refuses (throwing Failure) a body sent as a web page or data, one that grows past the listed
// size (and DRIVE_FILE_LIMIT_BYTES), one that begins like no photo, and an empty one. A body
// that ends before the listed size, or a photo that ends early, fails as a TransientFailure:
// the next try may bring it whole.
class DriveFileWriter : public BodyReceiver {
  public:
    // Told the bytes written so far by this attempt, after each chunk (0 when an attempt begins).
    using WrittenFn = std::function<void(std::uint64_t written)>;

    // A listed size of none or below 1 means that the listing gave none.
    DriveFileWriter(std::filesystem::path target, std::optional<long long> listed_size,
                    WrittenFn on_written = {});
    ~DriveFileWriter() override;  // removes the file aside unless it was committed
    DriveFileWriter(const DriveFileWriter&) = delete;
    DriveFileWriter& operator=(const DriveFileWriter&) = delete;

    void begin(std::string_view content_type) override;
    void receive(std::string_view bytes) override;

    // Checks the whole file and moves it to the target, replacing a file there.
    void commit();

    // The disk space the file will take, as far as the listing tells (0 when it does not).
    std::uint64_t room_needed() const { return size_listed_ ? limit_ : 0; }

  private:
    void check_signature() const;
    void discard();

    std::filesystem::path target_;
    std::filesystem::path aside_;
    std::uint64_t limit_;
    bool size_listed_;
    std::string content_type_;
    WrittenFn on_written_;
    std::FILE* file_ = nullptr;
    std::uint64_t written_ = 0;
    std::string leading_bytes_;
};

}  // namespace lumora
