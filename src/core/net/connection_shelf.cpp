#include "core/net/connection_shelf.h"

#include <utility>

#include "core/net/tls_sessions.h"

namespace lumora {
namespace {

// More idle connections than a run has senders and queries at once are never taken again.
constexpr std::size_t MOST_IDLE = 16;

}  // namespace

ConnectionShelf::ConnectionShelf() : sessions_(std::make_shared<TlsSessions>()) {}

ConnectionShelf::~ConnectionShelf() = default;

std::unique_ptr<HttpConnection> ConnectionShelf::take(HttpOptions options) {
    options.tls_sessions = sessions_;
    std::unique_ptr<HttpConnection> connection;
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            connection = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    // A connection idle for longer than these options allow is opened afresh by its next
    // request, so a photo never goes over one the service may be closing.
    if (connection) {
        connection->set_options(std::move(options));
        return connection;
    }
    return std::make_unique<HttpConnection>(std::move(options));
}

void ConnectionShelf::put_back(std::unique_ptr<HttpConnection> connection) {
    if (!connection) return;
    connection->set_cancel_check({});
    connection->set_answer_wait({});
    std::lock_guard lock(mutex_);
    if (idle_.size() < MOST_IDLE) idle_.push_back(std::move(connection));
}

}  // namespace lumora
