#include "core/upload/upload_file.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "core/common/errors.h"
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

constexpr double BYTES_PER_MB = 1048576.0;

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

std::string megabytes(std::size_t bytes, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(bytes) / BYTES_PER_MB);
    return text;
}

}  // namespace

void upload_one_file(const std::filesystem::path& path, const UploadContext& context) {
    const std::string name = path.filename().string();
    const bool original = context.photo_quality == "original";
    const std::optional<long long> limit = upload_limit_for(context.photo_quality);
    const std::string label = photo_quality_label(context.photo_quality);
    const bool report = static_cast<bool>(context.on_progress) && !original;
    const std::string url = api_base(context.settings) + UPLOAD_FILE_PATH;
    const FormFields fields = {{"event_code", context.event_code}, {"email", context.email}};

    // Guessed once from the name; once fitting has made new bytes it stays "image/jpeg".
    std::string content_type = guess_media_type(path.filename());

    const auto transfer_timeout = [&](std::uintmax_t bytes) {
        return context.timeout_override_seconds
                   ? *context.timeout_override_seconds
                   : timeout_for_size(static_cast<long long>(bytes), context.settings);
    };

    // Every attempt starts again from the file on disk.
    const auto send_prepared = [&]() -> HttpResponse {
        if (const auto size = size_if_sent_as_stored(path, limit)) {
            return client(transfer_timeout(*size))
                .post_multipart(url, fields, MultipartFile{"file", name, content_type, {}, path});
        }
        std::string read = read_photo_file(path);
        PhotoBytes oriented_result = apply_exif_orientation(read);
        std::string oriented = oriented_result.take_or(std::move(read));
        std::string().swap(read);  // the original bytes are not needed once oriented
        const std::size_t before = oriented.size();

        if (report && limit && static_cast<long long>(before) > *limit) {
            context.on_progress("Scaling " + name + " (" + megabytes(before, 1) + " MB → " + label +
                                ")…");
        }
        PhotoBytes fitted_result = resize_if_needed(oriented, context.photo_quality);
        if (fitted_result.is_new()) content_type = "image/jpeg";
        const std::string& data = fitted_result.or_input(oriented);
        if (report && data.size() != before) {
            context.on_progress("Scaled " + name + ": " + megabytes(before, 2) + " MB → " +
                                megabytes(data.size(), 2) + " MB");
        }
        return client(transfer_timeout(data.size()))
            .post_multipart(url, fields, MultipartFile{"file", name, content_type, data, {}});
    };

    run_transfer_retry_loop(context.settings, context.sleep, [&](int /*attempt*/) {
        HttpResponse answer = send_prepared();
        if (answer.status < 400) require_stored(answer);
        return answer;
    });
}

}  // namespace lumora
