#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/callbacks.h"
#include "core/startup/config.h"
#include "core/upload/run_progress.h"

namespace lumora {

// The media type of a file name's extension (lower case); "application/octet-stream" otherwise.
std::string guess_media_type(const std::filesystem::path& name);

// What every upload of one run shares.
struct UploadContext {
    std::string event_code;  // trimmed by the caller, sent as is
    std::string email;
    std::string photo_quality;  // a valid key
    ProgressSink progress;      // Scaling and Scaled records; may be empty
    Settings settings;
    SleepFn sleep = real_sleep;
    // Replaces the size-scaled transfer time-out; only tests set it (a stalled service would
    // otherwise hold a test for at least 180 s).
    std::optional<double> timeout_override_seconds;
};

// One photo made ready to send: read afresh, oriented and fitted for the event; or, when it needs
// neither, only its size, to be sent from the disk as stored; or the failure that stopped it.
struct PreparedPhoto {
    std::string data;
    std::optional<std::uintmax_t> stored_size;  // set: send the file itself, `data` stays empty
    bool fitted = false;                        // fitting made new JPEG bytes
    std::exception_ptr failure;

    // The bytes that go out.
    std::uintmax_t size() const { return stored_size ? *stored_size : data.size(); }
};

// Reads, orients and fits one photo, reporting Scaling and Scaled, unless it goes as stored;
// never throws.
PreparedPhoto prepare_photo(const std::filesystem::path& path, const UploadContext& context);

// Sends one photo with retries; throws Failure with the last error text (a TransportError of the
// same kind when the last attempt got no answer). It counts as sent only on a 2xx answer to its
// own POST. The first attempt sends `prepared` when given
// (prepared ahead on another thread; kept intact so it can go again); every later attempt
// prepares the photo afresh from the file.
void upload_one_file(const std::filesystem::path& path, const UploadContext& context,
                     const PreparedPhoto* prepared = nullptr);

}  // namespace lumora
