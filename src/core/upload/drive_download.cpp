/*
 * Fetches one Drive record by POST and stores the answer's body below the download folder.
 * Refusal, target path and folder are settled once; each attempt in the retry loop then makes its
 * own writer, secures disk room, sends the request and commits only on a 2xx answer.
 */
#include "core/upload/drive_download.h"

#include <system_error>

#include "core/common/errors.h"
#include "core/common/path_text.h"
#include "core/net/service.h"
#include "core/net/transfer.h"
#include "core/upload/drive_file_writer.h"
#include "core/upload/drive_import.h"
#include "core/upload/drive_record.h"
#include "core/upload/free_space.h"

namespace lumora {
namespace fs = std::filesystem;

fs::path download_drive_record(const DriveRecord& record, const fs::path& dest_root,
                               const std::optional<std::string>& stored_as,
                               const UploadRunRequest& request, const MakeRoomFn& make_room,
                               const ArrivedFn& arrived) {
    // Everything that can be refused is refused before anything is created or requested.
    if (record.refused) throw Failure(*record.refused);
    const long long size = record.size();

    // value_or evaluates its argument even when stored_as is given, so safe_path must be set on
    // every record that passes the refusal check.
    const fs::path target = dest_root / path_from_text(stored_as.value_or(*record.safe_path));
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) throw Failure("Could not create the folder for this file: " + ec.message());

    const double timeout = request.timeout_override_seconds
                               ? *request.timeout_override_seconds
                               : timeout_for_size(size, request.settings);
    const std::string url = api_base(request.settings) + DRIVE_FILE_PATH;
    // The replace handler swaps invalid UTF-8 in a name for a substitute character; the default
    // handler would throw.
    const std::string body = Json{
        {"event_code", request.assignment.event_code},
        {"email", request.assignment.email},
        {"file_id", record.file_id},
        {"relative_path",
         *record.local_path}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    run_transfer_retry_loop(
        request.settings, request.sleep,
        [&](int /*attempt*/) {
            DriveFileWriter writer(target, record.listed_size, arrived);
            // Room comes before the request because make_room may block: DriveDownloads waits here
            // until sent photos free their files.
            if (make_room) {
                make_room(target.parent_path(), writer.room_needed());
            } else {
                require_free_space(target.parent_path(), writer.room_needed(), request.free_space);
            }
            HttpResponse answer =
                client(timeout, request.cancel_check).post_json(url, body, &writer);
            if (answer.status == 404) throw Failure(DRIVE_FILE_MISSING_MESSAGE);
            // Handed back uncommitted for the retry loop to judge, so an error body does not
            // become the photo.
            if (answer.status >= 400) return answer;
            // Catches what is left outside 2xx: a 302 fails here, a 206 goes on to the commit.
            if (answer.status < 200 || answer.status > 299) {
                throw Failure("The service answered HTTP " + std::to_string(answer.status) +
                              " instead of sending the file.");
            }
            writer.commit();
            return answer;
        },
        request.cancel_check, {}, health_check_away(request.settings, request.cancel_check));
    return target;
}

fs::path download_one_drive_file(const DriveRecord& record, const fs::path& dest_root,
                                 const UploadRunRequest& request) {
    // Without stored_as the file lands at the record's safe_path, and without make_room a full
    // disk fails the attempt instead of waiting.
    return download_drive_record(record, dest_root, std::nullopt, request);
}

}  // namespace lumora
