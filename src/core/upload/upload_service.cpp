/*
 * Puts the run's service interface on the network by forwarding its calls; the event and e-mail
 * held here serve the name query alone, while a send takes its own from the context.
 */
#include "core/upload/upload_service.h"

#include <exception>
#include <utility>

#include "core/net/query_connection.h"

namespace lumora {
namespace {

class WireService : public UploadService {
  public:
    WireService(std::shared_ptr<QueryConnection> queries, std::string event_code, std::string email)
        : queries_(std::move(queries)),
          event_code_(std::move(event_code)),
          email_(std::move(email)) {}

    std::optional<std::set<std::string>> names(NamesPolicy policy) override {
        return names_on_service(*queries_, event_code_, email_, policy);
    }
    SendEnd send(PhotoSend& photo, const UploadContext& context) override {
        return upload_photo(photo, context);
    }
    bool answers() override {
        try {
            // Only the settings come from the query connection; a normal return counts as an
            // answer.
            check_api_health(queries_->settings());
            return true;
        } catch (const std::exception&) {
            // Whatever standard exception the check throws becomes a plain no, so a caller can ask
            // again.
            return false;
        }
    }

  private:
    // Must not be null, as names() and answers() dereference it unchecked.
    std::shared_ptr<QueryConnection> queries_;
    std::string event_code_;
    std::string email_;
};

}  // namespace

std::shared_ptr<UploadService> wire_service(std::shared_ptr<QueryConnection> queries,
                                            std::string event_code, std::string email) {
    return std::make_shared<WireService>(std::move(queries), std::move(event_code),
                                         std::move(email));
}

}  // namespace lumora
