#include "core/upload/upload_file.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "core/common/file_bytes.h"
#include "core/net/http.h"
#include "core/net/service.h"
#include "core/net/transfer.h"
#include "core/photo/photo_fit.h"
#include "core/photo/upload_fit.h"

namespace lumora {

namespace {

constexpr double BYTES_PER_MB = 1048576.0;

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

    run_transfer_retry_loop(context.settings, context.sleep, [&](int /*attempt*/) {
        // Every attempt starts again from the file on disk.
        std::string read = read_file_bytes(path);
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

        const double timeout =
            context.timeout_override_seconds
                ? *context.timeout_override_seconds
                : timeout_for_size(static_cast<long long>(data.size()), context.settings);
        HttpConnection& connection = client(timeout);
        return connection.post_multipart(url, fields,
                                         MultipartFile{"file", name, content_type, data});
    });
}

}  // namespace lumora
