#include "core/net/query_connection.h"

#include <utility>

#include "core/net/service.h"

namespace lumora {
namespace {

constexpr double QUERY_TIMEOUT_SECONDS = 60;
constexpr double QUERY_CONNECT_TIMEOUT_SECONDS = 30;
// A run's queries come before its uploads and after them. A query's body is in memory, so when the
// service has closed the idle connection meanwhile, libcurl sends it again on a new one: keeping
// the connection through a run loses nothing. Beyond a minute a silent network (one that forgot
// the connection without a word) is likelier than a gain.
constexpr long QUERY_IDLE_SECONDS = 60;

HttpOptions query_options() {
    HttpOptions options;
    options.timeout_seconds = QUERY_TIMEOUT_SECONDS;
    options.connect_timeout_seconds = QUERY_CONNECT_TIMEOUT_SECONDS;
    options.follow_redirects = false;
    options.max_idle_seconds = QUERY_IDLE_SECONDS;
    return options;
}

}  // namespace

QueryConnection::QueryConnection(Settings settings)
    : settings_(std::move(settings)), shelf_(std::make_unique<ConnectionShelf>()) {}

HttpResponse QueryConnection::post_form(const char* path, std::string_view event_code,
                                        std::string_view email, const CancelFn& cancel) {
    const FormFields fields = {{"event_code", trim_text(event_code)}, {"email", trim_text(email)}};
    std::lock_guard lock(mutex_);
    const ShelvedConnection connection(*shelf_, query_options());
    connection->set_cancel_check(cancel);
    const int opened_before = connection->connections_opened();
    try {
        HttpResponse answer = connection->post_form(api_base(settings_) + path, fields);
        connections_opened_ += connection->connections_opened() - opened_before;
        return answer;
    } catch (...) {
        connections_opened_ += connection->connections_opened() - opened_before;
        throw;
    }
}

HttpResponse QueryConnection::validate(std::string_view event_code, std::string_view email,
                                       const CancelFn& cancel) {
    return post_form(VALIDATE_UPLOAD_PATH, event_code, email, cancel);
}

HttpResponse QueryConnection::uploaded_filenames(std::string_view event_code,
                                                 std::string_view email) {
    return post_form(UPLOADED_FILENAMES_PATH, event_code, email, {});
}

int QueryConnection::connections_opened() const {
    std::lock_guard lock(mutex_);
    return connections_opened_;
}

}  // namespace lumora
