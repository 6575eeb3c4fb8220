#include "core/upload/upload_file.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "core/common/errors.h"
#include "core/common/path_text.h"
#include "core/net/http.h"
#include "core/net/service.h"
#include "core/net/transfer.h"
#include "core/photo/file_orientation.h"
#include "core/photo/image_signature.h"
#include "core/photo/photo_file.h"
#include "core/photo/photo_fit.h"
#include "core/photo/upload_fit.h"

namespace lumora {

namespace {

void report_size(const UploadContext& context, ProgressEvent event, const std::string& name,
                 std::size_t before, std::size_t after) {
    ProgressRecord record;
    record.event = event;
    record.file = name;
    record.photo_quality = context.photo_quality;
    record.size_before = static_cast<long long>(before);
    record.size_after = static_cast<long long>(after);
    context.progress(record);
}

std::string leading_bytes(const std::filesystem::path& path, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    return bytes;
}

// A photo that is upright and within its limit goes out exactly as stored, so it is sent from
// the disk instead of being read whole. Anything else (a photo to turn or to fit, a file that
// is no photo or cannot be read) takes the path that reads it.
std::optional<std::uintmax_t> size_if_sent_as_stored(const std::filesystem::path& path,
                                                     std::optional<long long> limit) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || (limit && size > static_cast<std::uintmax_t>(*limit))) return std::nullopt;
    if (!has_photo_signature(leading_bytes(path, PHOTO_SIGNATURE_BYTES))) return std::nullopt;
    const std::optional<int> orientation = file_orientation(path);
    if (!orientation || (*orientation >= 2 && *orientation <= 8)) return std::nullopt;
    return size;
}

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

PreparedPhoto prepare_or_throw(const std::filesystem::path& path, const UploadContext& context) {
    const std::string name = path_text(path.filename());
    const std::optional<long long> limit = upload_limit_for(context.photo_quality);
    const bool report = static_cast<bool>(context.progress) && context.photo_quality != "original";

    PreparedPhoto photo;
    if (const auto size = size_if_sent_as_stored(path, limit)) {
        photo.stored_size = *size;
        return photo;
    }
    std::string read = read_photo_file(path);
    PhotoBytes oriented_result = apply_exif_orientation(read);
    std::string oriented = oriented_result.take_or(std::move(read));
    std::string().swap(read);  // the original bytes are not needed once oriented
    const std::size_t before = oriented.size();

    if (report && limit && static_cast<long long>(before) > *limit) {
        report_size(context, ProgressEvent::Scaling, name, before, before);
    }
    PhotoBytes fitted_result = resize_if_needed(oriented, context.photo_quality);
    photo.fitted = fitted_result.is_new();
    photo.data = fitted_result.take_or(std::move(oriented));
    if (report && photo.data.size() != before) {
        report_size(context, ProgressEvent::Scaled, name, before, photo.data.size());
    }
    return photo;
}

}  // namespace

PreparedPhoto prepare_photo(const std::filesystem::path& path, const UploadContext& context) {
    try {
        return prepare_or_throw(path, context);
    } catch (...) {
        PreparedPhoto failed;
        failed.failure = std::current_exception();
        return failed;
    }
}

void upload_one_file(const std::filesystem::path& path, const UploadContext& context,
                     const PreparedPhoto* prepared) {
    const std::string name = path_text(path.filename());
    const std::string url = api_base(context.settings) + UPLOAD_FILE_PATH;
    const FormFields fields = {{"event_code", context.event_code}, {"email", context.email}};

    // Guessed once from the name; once fitting has made new bytes it stays "image/jpeg".
    std::string content_type = guess_media_type(path.filename());

    run_transfer_retry_loop(context.settings, context.sleep, [&](int attempt) {
        // Every attempt but a prepared first one starts again from the file on disk.
        std::optional<PreparedPhoto> fresh;
        if (attempt != 0 || prepared == nullptr) fresh = prepare_or_throw(path, context);
        const PreparedPhoto& photo = fresh ? *fresh : *prepared;
        if (photo.failure) std::rethrow_exception(photo.failure);
        if (photo.fitted) content_type = "image/jpeg";

        const double timeout =
            context.timeout_override_seconds
                ? *context.timeout_override_seconds
                : timeout_for_size(static_cast<long long>(photo.size()), context.settings);
        const MultipartFile part = photo.stored_size
                                       ? MultipartFile{"file", name, content_type, {}, path}
                                       : MultipartFile{"file", name, content_type, photo.data, {}};
        HttpResponse answer = client(timeout).post_multipart(url, fields, part);
        if (answer.status < 400) require_stored(answer);
        return answer;
    });
}

}  // namespace lumora
