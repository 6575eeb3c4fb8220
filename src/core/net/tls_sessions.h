#pragma once

#include <memory>
#include <mutex>

namespace lumora {

// The TLS sessions (and resolved names) that a run's connections to the service share, so that a
// second connection resumes the first one's session instead of a full handshake. Only sessions of
// handshakes that verified the service's certificate for the same host are kept and offered.
// Connections on any thread may share it.
class TlsSessions {
  public:
    TlsSessions();
    ~TlsSessions();
    TlsSessions(const TlsSessions&) = delete;
    TlsSessions& operator=(const TlsSessions&) = delete;

    // libcurl's share handle (a CURLSH*), for CURLOPT_SHARE.
    void* share_handle() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumora
