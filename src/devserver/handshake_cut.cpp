#include "devserver/handshake_cut.h"

#include <sys/socket.h>

namespace lumora::devserver {
namespace {

// Called when a client's first handshake message has arrived: a cut closes the connection there,
// before the server says anything, so that the client sees its peer go away mid-handshake.
int on_client_hello(SSL* ssl, int* alert, void* cut) {
    if (!static_cast<HandshakeCut*>(cut)->cut_handshake()) return SSL_CLIENT_HELLO_SUCCESS;
    const int fd = SSL_get_fd(ssl);
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    *alert = SSL_AD_HANDSHAKE_FAILURE;
    return SSL_CLIENT_HELLO_ERROR;
}

}  // namespace

void HandshakeCut::start(std::optional<long long> handshakes, std::optional<double> seconds) {
    std::lock_guard lock(mutex_);
    handshakes_left_ = handshakes.value_or(0);
    until_.reset();
    if (seconds && *seconds > 0) {
        until_ = std::chrono::steady_clock::now() +
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(*seconds));
    }
}

bool HandshakeCut::lasts() {
    if (until_ && std::chrono::steady_clock::now() >= *until_) until_.reset();
    return handshakes_left_ > 0 || until_.has_value();
}

bool HandshakeCut::cut_handshake() {
    std::lock_guard lock(mutex_);
    if (!lasts()) return false;
    if (handshakes_left_ > 0) --handshakes_left_;
    ++handshakes_cut_;
    return true;
}

bool HandshakeCut::cutting() {
    std::lock_guard lock(mutex_);
    return lasts();
}

nlohmann::json HandshakeCut::state() {
    std::lock_guard lock(mutex_);
    return {{"cutting", lasts()}, {"handshakes_cut", handshakes_cut_}};
}

void install_handshake_cut(SSL_CTX* context, HandshakeCut& cut) {
    SSL_CTX_set_client_hello_cb(context, on_client_hello, &cut);
}

}  // namespace lumora::devserver
