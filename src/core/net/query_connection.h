#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/common/callbacks.h"
#include "core/common/json.h"
#include "core/net/connection_shelf.h"
#include "core/net/http.h"
#include "core/startup/config.h"

namespace lumora {

// The service's queries of one run (the validation, the names it holds, the check after the
// uploads) over the run's kept-alive connections, so that each costs one round trip instead of a
// new TLS connection. The photos take their connections from the same shelf: the first photo goes
// over the connection that has just asked for the names. Any thread may ask; the queries go one
// at a time.
class QueryConnection {
  public:
    explicit QueryConnection(Settings settings);

    const Settings& settings() const { return settings_; }

    // POST validate-upload with the trimmed code and e-mail; the answer as it came.
    HttpResponse validate(std::string_view event_code, std::string_view email,
                          const CancelFn& cancel = {});
    // POST uploaded-filenames with the trimmed code and e-mail; the answer as it came.
    HttpResponse uploaded_filenames(std::string_view event_code, std::string_view email);

    // How many network connections the queries have opened so far.
    int connections_opened() const;

    // The run's idle connections, for its photos too.
    ConnectionShelf& shelf() const { return *shelf_; }

  private:
    HttpResponse post_form(const char* path, std::string_view event_code, std::string_view email,
                           const CancelFn& cancel);

    Settings settings_;
    mutable std::mutex mutex_;
    std::unique_ptr<ConnectionShelf> shelf_;
    int connections_opened_ = 0;
};

}  // namespace lumora
