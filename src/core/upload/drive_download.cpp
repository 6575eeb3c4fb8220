#include "core/upload/drive_download.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/common/errors.h"
#include "core/net/service.h"
#include "core/net/transfer.h"
#include "core/upload/drive_import.h"
#include "core/upload/drive_record.h"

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
    throw Failure(std::string("Could not save the downloaded file: ") + std::strerror(error));
}

}  // namespace

void write_downloaded_file(const fs::path& path, std::string_view bytes) {
    std::FILE* file = open_for_writing(path);
    if (file == nullptr) write_failed(errno);
    errno = 0;
    const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
    int error = written == bytes.size() ? 0 : (errno != 0 ? errno : EIO);
    if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    if (error != 0) {
        // A partly written photo must never reach the upload stage.
        std::error_code ignored;
        fs::remove(path, ignored);
        write_failed(error);
    }
}

fs::path download_drive_record(const Json& image, const fs::path& dest_root,
                               const std::optional<std::string>& stored_as,
                               const UploadRunRequest& request) {
    // Everything that can be refused is refused before anything is created or requested.
    const long long size = drive_record_size(image);
    const std::string local_relative = drive_local_relative_path(image);
    const std::string safe_relative = checked_relative_path(local_relative);
    drive_record_file_id(image);

    const fs::path target = dest_root / fs::path(stored_as.value_or(safe_relative));
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) throw Failure("Could not create the folder for this file: " + ec.message());

    const double timeout = timeout_for_size(size, request.settings);
    const std::string url = api_base(request.settings) + DRIVE_FILE_PATH;
    const std::string body = Json{
        {"event_code", request.event_code},
        {"email", request.email},
        {"file_id", image.at("file_id")},
        {"relative_path",
         local_relative}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    run_transfer_retry_loop(request.settings, request.sleep, [&](int /*attempt*/) {
        HttpResponse answer = client(timeout).post_json(url, body);
        if (answer.status == 404) throw Failure(DRIVE_FILE_MISSING_MESSAGE);
        if (answer.status >= 400) return answer;
        if (answer.body.empty()) throw Failure(DRIVE_EMPTY_FILE_MESSAGE);
        write_downloaded_file(target, answer.body);
        return answer;
    });
    return target;
}

fs::path download_one_drive_file(const Json& image, const fs::path& dest_root,
                                 const UploadRunRequest& request) {
    return download_drive_record(image, dest_root, std::nullopt, request);
}

}  // namespace lumora
