#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/net/service.h"
#include "core/upload/upload_file.h"

namespace lumora {

class QueryConnection;

// The service as one run uses it, for its event and photographer: the names it holds, a photo
// sent, and whether it answers at all. The run talks to the service only through this, so its
// logic can be tried against a service of the test's own (tests/support/fake_upload_service.h).
class UploadService {
  public:
    virtual ~UploadService() = default;

    // The names the service holds, asked now, by the policy (see names_on_service).
    virtual std::optional<std::set<std::string>> names(NamesPolicy policy) = 0;
    // Sends one photo with its retries, as upload_photo does (its failures as upload_photo's).
    virtual SendEnd send(PhotoSend& photo, const UploadContext& context) = 0;
    // One health check: whether the service answers.
    virtual bool answers() = 0;
};

// The service over the network: queries over `queries`, photos over upload connections of
// their own, health over a connection of its own.
std::shared_ptr<UploadService> wire_service(std::shared_ptr<QueryConnection> queries,
                                            std::string event_code, std::string email);

}  // namespace lumora
