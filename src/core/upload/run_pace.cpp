/*
 * Gives a request one pace, made on the first call and returned by later ones, as a reference into
 * the request itself.
 */
#include "core/upload/run_pace.h"

namespace lumora {

const std::shared_ptr<SendPace>& run_pace(UploadRunRequest& request) {
    if (!request.pace) {
        request.pace = std::make_shared<SendPace>(
            bytes_per_second_of_megabytes(request.settings.upload_speed_limit_mb), request.clock,
            request.sleep);
    }
    return request.pace;
}

}  // namespace lumora
