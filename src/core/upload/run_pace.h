#pragma once

#include <memory>

#include "core/net/send_pace.h"
#include "core/upload/upload_run.h"

namespace lumora {

// The request's pace; when it has none, a new one at the settings' speed limit, on the request's
// clock and sleep, which the request keeps from then on.
const std::shared_ptr<SendPace>& run_pace(UploadRunRequest& request);

}  // namespace lumora
