/*
 * Keeps one libcurl share object so that connections on different threads use the same TLS
 * sessions and resolved names. libcurl calls the static lock and unlock functions around each
 * access and hands them the Impl as user data, which is why the Impl lives on the heap at a fixed
 * address.
 */
#include "core/net/tls_sessions.h"

#include <curl/curl.h>

#include "core/net/http.h"

namespace lumora {

struct TlsSessions::Impl {
    CURLSH* share = nullptr;
    // One lock per kind of shared data, as libcurl asks for them separately.
    std::mutex locks[CURL_LOCK_DATA_LAST];

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self_ptr) {
        static_cast<Impl*>(self_ptr)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self_ptr) {
        static_cast<Impl*>(self_ptr)->locks[data].unlock();
    }
};

TlsSessions::TlsSessions() : impl_(std::make_unique<Impl>()) {
    ensure_http_client_ready();
    impl_->share = curl_share_init();
    if (impl_->share == nullptr) {
        throw TransportError("Out of memory while setting up HTTP connections",
                             FailureKind::permanent);
    }
    // The lock functions and their user data go in before the share is told what to hold.
    curl_share_setopt(impl_->share, CURLSHOPT_LOCKFUNC, Impl::lock);
    curl_share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, Impl::unlock);
    curl_share_setopt(impl_->share, CURLSHOPT_USERDATA, impl_.get());
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

TlsSessions::~TlsSessions() {
    // libcurl does not free a share that a connection still uses, so those connections must be
    // closed first.
    curl_share_cleanup(impl_->share);
}

void* TlsSessions::share_handle() const {
    return impl_->share;
}

}  // namespace lumora
