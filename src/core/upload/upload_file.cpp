#include "core/upload/upload_file.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/common/errors.h"
#include "core/common/path_text.h"
#include "core/common/sha256.h"
#include "core/net/gateway_answer.h"
#include "core/net/http.h"
#include "core/net/service.h"
#include "core/net/transfer.h"
#include "core/photo/library_warning_tally.h"
#include "core/photo/photo_file.h"
#include "core/photo/photo_fit.h"
#include "core/photo/photo_input.h"
#include "core/photo/photo_probe.h"
#include "core/photo/upload_fit.h"
#include "core/photo/work_bytes.h"
#include "core/upload/run_list.h"

namespace lumora {

namespace {

// How long a photo whose answer was lost gives the list to follow the stores before the run
// settles it later, with the photos stored after it.
constexpr double LOST_ANSWER_LIST_WAIT_SECONDS = 2;
// How long a photo whose body went out whole waits for its answer before the list is asked
// whether the service holds it (and again after as long each time).
constexpr double ANSWER_WAIT_LIST_SECONDS = 60;

// Only a success answer to the upload's own POST means that the service stored the photo.
void require_stored(const HttpResponse& answer) {
    if (!answer.method.empty() && answer.method != "POST") {
        throw Failure("A redirect turned the upload into a " + answer.method +
                      " request, so the photo was not stored.");
    }
    if (answer.status < 200 || answer.status > 299) {
        throw Failure("The service answered HTTP " + std::to_string(answer.status) +
                      " instead of storing the photo, so it was not uploaded.");
    }
}

PreparedPhoto prepare_fitted(const std::filesystem::path& path, const PhotoProbe& probe,
                             const UploadContext& context) {
    const std::string name = path_text(path.filename());
    const SizeLimit& quality = *context.quality;
    const std::optional<long long> limit = upload_limit_for(quality.key);
    const bool report = static_cast<bool>(context.progress) && quality.bytes != 0;

    // Only whole photos leave: one still being written, or cut short, fails here, and so does a
    // file that is no photo at all, whichever way it would go out.
    if (probe.failure) std::rethrow_exception(probe.failure);
    PreparedPhoto photo;
    if (probe.goes_as_stored(limit)) {
        // Sent from the disk; its digest is taken as its bytes go out (upload_photo).
        photo.stored_size = probe.size;
        photo.original_size = probe.size;
        return photo;
    }
    // Only what a decoder reads: the zeros a camera or a copy padded the file with (up to nearly
    // 2 GB) stay on the disk, and so does everything else the file holds beyond the photo.
    // A TIFF, HEIF or plain BMP is decoded from the file, piece by piece; the others are read.
    PhotoInput input = PhotoInput::read_from(path, probe.read_to);
    require_photo_bytes(input.size());
    photo.original_size = probe.size;
    const bool read_whole = input.size() == photo.original_size;
    if (context.hash_originals) {
        photo.original_sha256 =
            read_whole && input.in_memory() ? sha256_hex(input.bytes()) : sha256_file_hex(path);
    }
    PhotoBytes oriented_result = apply_exif_orientation(input);
    std::string oriented = oriented_result.take_or({});
    // The original bytes are not needed once oriented.
    if (oriented_result.is_new()) input = PhotoInput(oriented);
    const std::size_t before = input.size();

    if (report && limit && static_cast<long long>(before) > *limit) {
        context.progress(progress::Scaling{name, static_cast<long long>(before), context.quality});
    }
    PhotoBytes fitted_result = resize_if_needed(input, quality);
    // Turning makes a new JPEG as much as fitting does, whatever the photo's own format.
    photo.fitted = oriented_result.is_new() || fitted_result.is_new();
    if (!photo.fitted && read_whole) {
        // Nothing made new bytes and nothing was left out: the file goes from the disk instead
        // of waiting in memory to be sent.
        photo.stored_size = photo.original_size;
        return photo;
    }
    photo.data = fitted_result.is_new()     ? fitted_result.take_or({})
                 : oriented_result.is_new() ? std::move(oriented)
                                            : input.read_all();
    if (report && photo.data.size() != before) {
        context.progress(progress::Scaled{name, static_cast<long long>(before),
                                          static_cast<long long>(photo.data.size())});
    }
    return photo;
}

// The image library's warnings about one photo make one line of the run's log, whether or not
// the photo could be prepared.
void report_library_warnings(const UploadContext& context, const std::filesystem::path& path,
                             const LibraryWarningTally& warnings) {
    if (warnings.count() == 0 || !context.progress) return;
    context.progress(progress::LibraryWarnings{path_shown(path.filename()), warnings.count(),
                                               warnings.first_joined()});
}

PreparedPhoto prepare_or_throw(const std::filesystem::path& path, const PhotoProbe& probe,
                               const UploadContext& context) {
    const LibraryWarningTally warnings;
    PreparedPhoto photo;
    try {
        photo = prepare_fitted(path, probe, context);
    } catch (...) {
        report_library_warnings(context, path, warnings);
        throw;
    }
    report_library_warnings(context, path, warnings);
    return photo;
}

}  // namespace

std::uint64_t preparation_bytes(const PhotoProbe& probe, const UploadContext& context) {
    // A photo that fails its preparation reads no more than its probe did.
    if (probe.failure || probe.goes_as_stored(upload_limit_for(context.quality->key))) return 0;
    return photo_work_bytes(probe.size, probe.header);
}

PreparedPhoto prepare_photo(const std::filesystem::path& path, const PhotoProbe& probe,
                            const UploadContext& context) {
    try {
        return prepare_or_throw(path, probe, context);
    } catch (...) {
        PreparedPhoto failed;
        failed.failure = std::current_exception();
        return failed;
    }
}

PreparedPhoto prepare_photo(const std::filesystem::path& path, const UploadContext& context) {
    return prepare_photo(path, probe_photo(path), context);
}

SendEnd upload_photo(PhotoSend& send, const UploadContext& context) {
    const std::string url = api_base(context.settings) + UPLOAD_FILE_PATH;
    const FormFields fields = {{"event_code", context.event_code}, {"email", context.email}};

    // Guessed once from the name; once fitting has made new bytes it stays "image/jpeg".
    std::string content_type = guess_media_type(send.path.filename());
    bool found_stored = false;
    // The lost answer's photo is not in the list yet: the attempts end without another send.
    bool unsettled = false;
    std::string lost_reason = "The photo went out but its answer was lost";
    // What the list shows of the photo now. A query that got no answer fails as such (a service
    // that went away holds the run); any other failure leaves the answer lost, to be asked again
    // like a lost answer.
    const auto look_up = [&] {
        try {
            if (context.run_list) return context.run_list->look_up(send.name, send.lost_at);
            std::optional<QueryConnection> own;
            QueryConnection& queries =
                context.queries ? *context.queries : own.emplace(context.settings);
            const std::set<std::string> names = *names_on_service(
                queries, context.event_code, context.email, NamesPolicy::ListOrValidation);
            return is_uploaded_name(names, send.name) ? ListReading::Photo::Listed
                                                      : ListReading::Photo::Missing;
        } catch (const TransportError&) {
            throw;
        } catch (const std::exception& failure) {
            throw TransportError(std::string("The photo went out but its answer was lost, and the "
                                             "service cannot say yet whether it has it: ") +
                                     failure.what(),
                                 FailureKind::answer_lost);
        }
    };
    // What became of the photo whose answer was lost: the list shows it; it shows a photo
    // accepted after it but not this one, so it is not stored; or, after a moment for the list to
    // follow the stores, it cannot tell yet (left to the run, unsent).
    const auto lost_answer_outcome = [&] {
        ListReading::Photo shown = look_up();
        // A service that was away when its gateway answered did not store the photo.
        if (shown == ListReading::Photo::Lagging && send.service_was_away) {
            shown = ListReading::Photo::Missing;
        } else if (shown == ListReading::Photo::Lagging) {
            sleep_unless_cancelled(context.sleep, context.cancel, LOST_ANSWER_LIST_WAIT_SECONDS);
            shown = look_up();
        }
        send.service_was_away = false;
        if (shown == ListReading::Photo::Listed) found_stored = true;
        if (shown == ListReading::Photo::Missing) send.answer_lost = false;
        if (shown == ListReading::Photo::Lagging) unsettled = true;
        return shown;
    };
    // Right after a lost answer (`why`): stored, sent again as a retry, or left to the run.
    const auto settle_lost_answer = [&](const std::string& why) {
        switch (lost_answer_outcome()) {
            case ListReading::Photo::Listed:
                return HttpResponse{200, {}, {}, "POST"};
            case ListReading::Photo::Missing:
                throw TransportError(why, FailureKind::transient);
            case ListReading::Photo::Lagging:
                break;
        }
        throw TransportError(why, FailureKind::permanent);
    };

    // Prepared here when it was not prepared ahead (or, after a first attempt, when its preparation
    // ahead failed), then kept: a retry sends the same bytes again instead of fitting the photo
    // once more.
    std::optional<PreparedPhoto> prepared_here;
    const auto attempt = [&](int number) {
        // An answer lost before (the run held since): stored, sent now, or left to the run.
        if (send.answer_lost) {
            switch (lost_answer_outcome()) {
                case ListReading::Photo::Listed:
                    return HttpResponse{200, {}, {}, "POST"};
                case ListReading::Photo::Missing:
                    break;
                case ListReading::Photo::Lagging:
                    throw TransportError(lost_reason, FailureKind::permanent);
            }
        }
        const bool ahead = send.prepared != nullptr && (number == 0 || !send.prepared->failure);
        if (!ahead && !prepared_here) {
            prepared_here = prepare_or_throw(send.path, probe_photo(send.path), context);
        }
        const PreparedPhoto& photo = ahead ? *send.prepared : *prepared_here;
        if (photo.failure) std::rethrow_exception(photo.failure);
        if (photo.fitted) content_type = "image/jpeg";

        const double timeout =
            context.timeout_override_seconds
                ? *context.timeout_override_seconds
                : timeout_for_size(static_cast<long long>(photo.size()), context.settings);
        MultipartFile part = photo.stored_size
                                 ? MultipartFile{"file", send.name, content_type, {}, send.path}
                                 : MultipartFile{"file", send.name, content_type, photo.data, {}};
        part.pace = context.pace;
        // A photo sent from the disk is hashed as its bytes go out: the file is read once.
        std::string sent_sha256;
        if (photo.stored_size && context.hash_originals && photo.original_sha256.empty()) {
            part.sent_sha256 = &sent_sha256;
        }
        const auto original_sha256 = [&] {
            return photo.original_sha256.empty() ? sent_sha256 : photo.original_sha256;
        };
        std::optional<double> body_out_at;  // when the body was seen to have gone out whole
        const auto lost = [&](const std::string& why) {
            lost_reason = why;
            // Its place is where its body went out, when that was seen.
            if (context.run_list && !body_out_at) send.lost_at = context.run_list->place_now();
            send.answer_lost = true;
            send.original_size = photo.original_size;
            send.original_sha256 = original_sha256();
        };
        HttpResponse answer;
        // The run's connection used last, when one is idle: the first photo goes over the one
        // that has just asked for the names.
        TransferConnection transfer(context.queries ? &context.queries->shelf() : nullptr, timeout,
                                    context.cancel);
        HttpConnection& connection = *transfer;
        // Once the body is out, a service that keeps silent is said, and after a while asked
        // about through the list: a photo it lists is stored, and its connection is dropped.
        double next_look = ANSWER_WAIT_LIST_SECONDS;
        connection.set_answer_wait([&] {
            const double now = context.clock();
            if (!body_out_at) {
                body_out_at = now;
                if (context.run_list) send.lost_at = context.run_list->place_now();
            }
            const double waited = now - *body_out_at;
            if (send.answer_waiting) send.answer_waiting(waited);
            if (waited < next_look) return false;
            next_look = waited + ANSWER_WAIT_LIST_SECONDS;
            try {
                return look_up() == ListReading::Photo::Listed;
            } catch (const std::exception&) {
                return false;  // the answer may still come; the time-out ends the wait
            }
        });
        struct WaitEnd {
            HttpConnection& connection;
            PhotoSend& send;
            const std::optional<double>& body_out_at;
            ~WaitEnd() {
                connection.set_answer_wait({});
                if (body_out_at && send.answer_waiting) send.answer_waiting(-1);
            }
        };
        try {
            const WaitEnd end{connection, send, body_out_at};
            answer = connection.post_multipart(url, fields, part);
        } catch (const TransportError& failure) {
            if (failure.kind() != FailureKind::answer_lost) throw;
            lost(failure.what());
            return settle_lost_answer(lost_reason);
        }
        if (answer.file_part_sent_whole && is_gateway_failure(answer.status)) {
            // A gateway gave up after the photo went out: the service may hold it, so it is
            // looked up instead of sent again, like a lost answer.
            lost("The service's gateway answered " + status_words(answer.status) +
                 " after the photo went out, so the service may have stored it");
            // When the health check gets such answers too, the service behind the gateway is
            // away: the run holds, and the photo goes again once it is back.
            if (answer_outage_sign(answer.status) != OutageSign::none &&
                health_check_away(context.settings, context.cancel)()) {
                send.service_was_away = true;
                throw TransportError(lost_reason, FailureKind::cannot_reach_server);
            }
            return settle_lost_answer(lost_reason);
        }
        if (answer.status < 400) require_stored(answer);
        send.original_size = photo.original_size;
        send.original_sha256 = original_sha256();
        return answer;
    };

    try {
        run_transfer_retry_loop(context.settings, context.sleep, attempt, context.cancel,
                                send.retry_waiting,
                                health_check_away(context.settings, context.cancel));
    } catch (const TransportError& failure) {
        if (unsettled) return SendEnd::AnswerUnsettled;
        // The last look-up after a lost answer failed: one more look before it is left to the
        // run. When the look cannot be made, its own failure decides (a service that went away
        // holds the run).
        if (failure.kind() != FailureKind::answer_lost) throw;
        switch (look_up()) {
            case ListReading::Photo::Listed:
                found_stored = true;
                break;
            case ListReading::Photo::Missing:
                throw;
            case ListReading::Photo::Lagging:
                return SendEnd::AnswerUnsettled;
        }
    }
    if (found_stored) send.answer_lost = false;
    return found_stored ? SendEnd::StoredAnswerLost : SendEnd::Stored;
}

SendEnd upload_one_file(const std::filesystem::path& path, const UploadContext& context,
                        const PreparedPhoto* prepared) {
    PhotoSend send;
    send.path = path;
    send.name = path_text(path.filename());
    send.prepared = prepared;
    return upload_photo(send, context);
}

}  // namespace lumora
