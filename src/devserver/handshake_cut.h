#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

namespace lumora::devserver {

// A port that still accepts connections and closes them in the TLS handshake, for a while: a
// captive portal, a proxy or balancer whose back end is down. The while is a number of
// handshakes (deterministic for tests) or a time (for trying it by hand). While it lasts, a
// request on a connection made before it is dropped too: the back end behind it is gone.
class HandshakeCut {
  public:
    // Cuts the next `handshakes` handshakes, or those of the next `seconds`; either one ends the
    // cut at once when it is 0.
    void start(std::optional<long long> handshakes, std::optional<double> seconds);
    // Whether this new connection's handshake is cut (counted when it is).
    bool cut_handshake();
    // Whether a cut lasts now.
    bool cutting();
    // {"cutting": bool, "handshakes_cut": N}: N counts every handshake cut since the start.
    nlohmann::json state();

  private:
    bool lasts();  // the lock is held

    std::mutex mutex_;
    long long handshakes_left_ = 0;
    std::optional<std::chrono::steady_clock::time_point> until_;
    long long handshakes_cut_ = 0;
};

// Lets `cut` close the handshakes of connections to the server of `context`.
void install_handshake_cut(SSL_CTX* context, HandshakeCut& cut);

}  // namespace lumora::devserver
