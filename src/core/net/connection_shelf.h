#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "core/net/http.h"

namespace lumora {

class TlsSessions;

// The idle connections of one run to the service. Whichever request comes next (a query, a
// photo) takes the one used last, still open, instead of opening its own: the connection that
// asked for the names carries the first photo at once, and the check after the run goes over a
// connection a photo has just used. New connections resume the run's TLS sessions.
// Any thread may take and put back.
class ConnectionShelf {
  public:
    ConnectionShelf();
    ~ConnectionShelf();
    ConnectionShelf(const ConnectionShelf&) = delete;
    ConnectionShelf& operator=(const ConnectionShelf&) = delete;

    // The connection put back last, set to `options`; a new one when none is idle.
    std::unique_ptr<HttpConnection> take(HttpOptions options);
    // Back for the next request (its cancel check and answer wait cleared).
    void put_back(std::unique_ptr<HttpConnection> connection);

  private:
    std::shared_ptr<TlsSessions> sessions_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<HttpConnection>> idle_;
};

// A connection taken from a shelf for one request or a few, put back when it goes out of scope.
class ShelvedConnection {
  public:
    ShelvedConnection(ConnectionShelf& shelf, HttpOptions options)
        : shelf_(shelf), connection_(shelf.take(std::move(options))) {}
    ~ShelvedConnection() { shelf_.put_back(std::move(connection_)); }
    ShelvedConnection(const ShelvedConnection&) = delete;
    ShelvedConnection& operator=(const ShelvedConnection&) = delete;

    HttpConnection& operator*() const { return *connection_; }
    HttpConnection* operator->() const { return connection_.get(); }

  private:
    ConnectionShelf& shelf_;
    std::unique_ptr<HttpConnection> connection_;
};

}  // namespace lumora
