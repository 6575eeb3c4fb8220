#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/callbacks.h"
#include "core/common/run_progress.h"
#include "core/net/query_connection.h"
#include "core/net/transfer.h"
#include "core/photo/photo_probe.h"
#include "core/startup/config.h"

namespace lumora {

class SendPace;
class RunList;

// The media type of a file name's extension (lower case); "application/octet-stream" otherwise.
std::string guess_media_type(const std::filesystem::path& name);

// What every upload of one run shares.
struct UploadContext {
    std::string event_code;  // trimmed by the caller, sent as is
    std::string email;
    const SizeLimit* quality = nullptr;  // the event's photo quality; never null in a run
    EventSink progress;                  // Scaling, Scaled and LibraryWarnings; may be empty
    Settings settings;
    SleepFn sleep = real_sleep;
    // Stops retries, back-off waits and a transfer under way (Cancelled); may be empty.
    CancelFn cancel;
    // Replaces the size-scaled transfer time-out; only tests set it (a stalled service would
    // otherwise hold a test for at least 180 s).
    std::optional<double> timeout_override_seconds;
    // Each prepared photo carries the SHA-256 of its original bytes (the upload ledger's key).
    bool hash_originals = false;
    // The run's connection for the service's queries (whether it holds a photo whose answer was
    // lost); null: such a query opens a connection of its own.
    QueryConnection* queries = nullptr;
    // The run's pace for photo bytes (its speed limit and byte count); null: unpaced.
    SendPace* pace = nullptr;
    // The run's reading of the service's list, for photos whose answer was lost (its spelling,
    // its order of stores, one request shared by the photos that ask at once). Null: the list is
    // asked and read name for name, and a photo it does not show goes again.
    RunList* run_list = nullptr;
    // Times the wait for an answer once a photo's body went out whole.
    ClockFn clock = steady_seconds;
};

// One photo made ready to send: read afresh, oriented and fitted for the event; or, when it needs
// neither, only its size, to be sent from the disk as stored; or the failure that stopped it.
struct PreparedPhoto {
    std::string data;
    std::optional<std::uintmax_t> stored_size;  // set: send the file itself, `data` stays empty
    bool fitted = false;                        // fitting made new JPEG bytes
    std::exception_ptr failure;
    // The original file as read: its size, and its SHA-256 when the context asks for it (for a
    // photo sent as stored, taken while it is sent: upload_photo gives it in PhotoSend).
    std::uintmax_t original_size = 0;
    std::string original_sha256;

    // The bytes that go out.
    std::uintmax_t size() const { return stored_size ? *stored_size : data.size(); }
};

// About the most memory that preparing the photo holds at once: none for a photo that goes as
// stored (it is not read whole); else its bytes, its decoded picture and the fitting's copies.
// Never throws: a photo that cannot be looked at fails in its preparation.
std::uint64_t preparation_bytes(const PhotoProbe& probe, const UploadContext& context);

// Reads, orients and fits one photo, reporting Scaling and Scaled, unless it goes as stored;
// never throws. The probe is the photo's own, taken before (probe_photo): the file is not looked
// at again for what it told.
PreparedPhoto prepare_photo(const std::filesystem::path& path, const PhotoProbe& probe,
                            const UploadContext& context);
// The same with a probe of its own.
PreparedPhoto prepare_photo(const std::filesystem::path& path, const UploadContext& context);

// One photo on its way to the service, and what its sending found out.
struct PhotoSend {
    std::filesystem::path path;
    std::string name;  // the base name it is stored under (its own, or a new one)
    // Prepared ahead on another thread; sent by every attempt and kept intact.
    const PreparedPhoto* prepared = nullptr;
    // In and out: an earlier attempt went out whole and its answer was lost, so the service is
    // asked whether it holds the name before the photo goes again.
    bool answer_lost = false;
    // Out, once an answer was lost: where the photo stands among the run's stores (RunList).
    double lost_at = 0;
    // Out: a gateway's error came after the body while the service's health check failed too;
    // the service was away, so a list that does not show the photo means it is not stored.
    bool service_was_away = false;
    // Out, once stored: the original file that the stored photo was made from.
    std::uintmax_t original_size = 0;
    std::string original_sha256;
    // Told of each back-off wait before a next attempt; may be empty.
    RetryWaitFn retry_waiting;
    // Told, about once a second, how long the photo has waited for its answer since its body
    // went out whole; and a negative time once the wait is over. May be empty.
    std::function<void(double seconds)> answer_waiting;
};

enum class SendEnd {
    Stored,            // a success answer to its own POST
    StoredAnswerLost,  // the answer was lost, but the service lists the name now
    // The answer was lost (or a gateway's error came after the body) and the list does not show
    // the name yet: it may be stored, so it is not sent again here. The run settles it against
    // the list with the photos it stored after it.
    AnswerUnsettled,
};

// Sends one photo with retries; throws Failure with the last error text (a TransportError of the
// same kind when the last attempt got no answer). It counts as sent only on a 2xx answer to its
// own POST, or when, after an attempt whose answer was lost, the service lists its name; a lost
// answer is never followed by another attempt (AnswerUnsettled), so no retry stores it twice.
// Every attempt sends the same prepared bytes: those prepared ahead, or else those its first
// attempt prepared (a preparation ahead that failed is made again once, by the second attempt).
SendEnd upload_photo(PhotoSend& photo, const UploadContext& context);

// The same for a photo under its own name.
SendEnd upload_one_file(const std::filesystem::path& path, const UploadContext& context,
                        const PreparedPhoto* prepared = nullptr);

}  // namespace lumora
