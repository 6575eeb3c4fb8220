#include "core/net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "core/net/http_failure.h"
#include "core/net/name_lookup.h"
#include "core/net/part_reader.h"
#include "core/net/send_pace.h"
#include "core/net/tls_sessions.h"
#include "core/net/unsent_limit.h"

namespace lumora {

// libcurl's global set-up must run once, before the first handle, and never concurrently.
void ensure_http_client_ready() {
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK) {
        throw TransportError(
            std::string("Cannot start the HTTP client: ") + curl_easy_strerror(result),
            FailureKind::permanent);
    }
}

std::string multipart_file_name(std::string_view name) {
    std::string sent;
    sent.reserve(name.size());
    for (const char c : name) {
        if (c == '"') {
            sent += "%22";
        } else if (c == '\r') {
            sent += "%0D";
        } else if (c == '\n') {
            sent += "%0A";
        } else {
            sent += c;
        }
    }
    return sent;
}
namespace {

struct HandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Handle = std::unique_ptr<CURL, HandleDeleter>;

struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using Mime = std::unique_ptr<curl_mime, MimeDeleter>;

HeaderList append_header(HeaderList list, const char* header) {
    curl_slist* grown = curl_slist_append(list.get(), header);
    if (grown == nullptr)
        throw TransportError("Out of memory while building a request", FailureKind::permanent);
    (void)list.release();
    return HeaderList(grown);
}

long whole_milliseconds(double seconds) {
    return std::max(1L, static_cast<long>(std::ceil(seconds * 1000.0)));
}

long whole_seconds_at_least_one(double seconds) {
    return std::max(1L, static_cast<long>(std::ceil(seconds)));
}

std::string effective_ca_file(const HttpOptions& options) {
    if (!options.ca_file.empty()) return options.ca_file;
    const char* from_environment = std::getenv("SSL_CERT_FILE");
    if (from_environment != nullptr && *from_environment != '\0') return from_environment;
    return {};
}

// libcurl reports every failed name lookup alike; asking the resolver once more tells a
// temporary failure (no network yet) from a name that does not exist.
bool failed_lookup_is_temporary(CURL* handle) {
    char* url = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr) {
        return false;
    }
    CURLU* parsed = curl_url();
    if (parsed == nullptr) return false;
    bool temporary = false;
    char* host = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        temporary = name_lookup_is_temporary(host);
        curl_free(host);
    }
    curl_url_cleanup(parsed);
    return temporary;
}

// One exchange's answer body on its way in: to the caller's receiver when it is a success,
// to memory (within the limit) otherwise. A redirect's own body never arrives here.
struct AnswerIntake {
    CURL* handle = nullptr;
    BodyReceiver* receiver = nullptr;
    std::uint64_t memory_limit = ANSWER_LIMIT_BYTES;
    std::string body;
    long status_seen = 0;
    bool to_receiver = false;
    bool receiver_began = false;
    // What a callback threw; libcurl is stopped and this is rethrown after it returns.
    std::exception_ptr failure;

    static bool is_success(long status) { return status >= 200 && status <= 299; }

    std::string content_type() const {
        char* type = nullptr;
        if (curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type) != CURLE_OK || !type) return {};
        return type;
    }

    // The body belongs to whatever answer is being read now.
    void follow_status() {
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (status == status_seen) return;
        status_seen = status;
        body.clear();
        to_receiver = receiver != nullptr && is_success(status);
        if (to_receiver && !receiver_began) {
            receiver_began = true;
            receiver->begin(content_type());
        }
    }

    void take(std::string_view bytes) {
        follow_status();
        if (to_receiver) {
            receiver->receive(bytes);
            return;
        }
        if (body.size() + bytes.size() > memory_limit) {
            throw TransportError("The server's answer is larger than the " +
                                     std::to_string(memory_limit / (1024 * 1024)) +
                                     " MB this request accepts; it was not read to the end.",
                                 FailureKind::permanent);
        }
        body.append(bytes);
    }

    static size_t write(char* data, size_t size, size_t count, void* self_ptr) {
        auto* self = static_cast<AnswerIntake*>(self_ptr);
        try {
            self->take(std::string_view(data, size * count));
            return size * count;
        } catch (...) {
            self->failure = std::current_exception();
            return CURL_WRITEFUNC_ERROR;
        }
    }
};

// Feeds a multipart file part to libcurl. libcurl rewinds a part to send it again: for a
// redirect (an answer came) or, on its own, after a reused connection died before any answer
// byte. The second is refused once the part went out whole, since the server may have stored it.
struct PartFeed {
    CURL* handle = nullptr;
    net_detail::PartReader& reader;
    std::exception_ptr& failure;
    SendPace* pace = nullptr;
    std::uint64_t fed = 0;
    bool started = false;  // libcurl has asked for the part's bytes
    bool rewind_refused = false;

    bool fed_whole() const { return started && fed >= reader.size(); }

    static size_t read(char* buffer, size_t size, size_t count, void* self_ptr) {
        auto* self = static_cast<PartFeed*>(self_ptr);
        try {
            self->started = true;
            const std::size_t wanted = size * count;
            const std::size_t given =
                self->reader.read(buffer, self->pace ? self->pace->piece(wanted) : wanted);
            if (self->pace) self->pace->take(given);
            self->fed += given;
            return given;
        } catch (...) {
            self->failure = std::current_exception();
            return CURL_READFUNC_ABORT;
        }
    }

    static int seek(void* self_ptr, curl_off_t offset, int origin) {
        auto* self = static_cast<PartFeed*>(self_ptr);
        if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
        long status = 0;
        curl_easy_getinfo(self->handle, CURLINFO_RESPONSE_CODE, &status);
        if (self->fed_whole() && status == 0) {
            self->rewind_refused = true;
            return CURL_SEEKFUNC_CANTSEEK;
        }
        if (!self->reader.seek(static_cast<std::uint64_t>(offset))) return CURL_SEEKFUNC_CANTSEEK;
        self->fed = static_cast<std::uint64_t>(offset);
        return CURL_SEEKFUNC_OK;
    }
};

bool has_https_scheme(const std::string& url) {
    return url.size() >= 8 &&
           std::equal(url.begin(), url.begin() + 8, "https://", [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

// How long a photo whose body went out whole may still answer once Cancel is asked.
constexpr std::chrono::seconds CANCEL_ANSWER_GRACE{2};

}  // namespace

struct HttpConnection::Impl {
    HttpOptions options;
    Handle handle;
    char error_buffer[CURL_ERROR_SIZE] = {};
    int connections_opened = 0;
    CancelFn cancel;
    AnswerWaitFn answer_wait;
    bool answer_wait_ended = false;         // the answer wait said enough
    const PartFeed* active_feed = nullptr;  // the photo part of the request under way
    bool cancelled = false;

    // Since when Cancel has been waiting for the answer to a body that went out whole.
    std::optional<std::chrono::steady_clock::time_point> cancel_waits_since;

    // Whether the photo part went out whole and no answer has begun.
    bool waits_for_answer() const {
        if (active_feed == nullptr || !active_feed->fed_whole()) return false;
        long status = 0;
        curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
        return status == 0;
    }

    static int on_progress(void* self_ptr, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* self = static_cast<Impl*>(self_ptr);
        if (self->answer_wait && self->waits_for_answer()) {
            bool enough = false;
            try {
                enough = self->answer_wait();
            } catch (...) {
                enough = false;
            }
            if (enough) {
                self->answer_wait_ended = true;
                return 1;
            }
        }
        bool asked = false;
        try {
            asked = self->cancel && self->cancel();
        } catch (...) {
            asked = false;
        }
        if (asked && self->active_feed != nullptr && self->active_feed->fed_whole()) {
            // The service may be storing the photo: its answer says what became of it, so it
            // gets a moment to come; a service that keeps silent does not hold Cancel up.
            const auto now = std::chrono::steady_clock::now();
            if (!self->cancel_waits_since) self->cancel_waits_since = now;
            if (now - *self->cancel_waits_since < CANCEL_ANSWER_GRACE) return 0;
        }
        self->cancelled = asked;
        return asked ? 1 : 0;
    }

    // The bytes counted as sent follow what the network takes, also on a slow link.
    static int bound_unsent_bytes(void*, curl_socket_t socket, curlsocktype purpose) {
        if (purpose == CURLSOCKTYPE_IPCXN) net_detail::limit_unsent_bytes(socket);
        return CURL_SOCKOPT_OK;
    }

    // Sets every option afresh; curl_easy_reset keeps the live connection for keep-alive.
    CURL* prepare(const std::string& url, AnswerIntake& intake, HeaderList& headers) {
        if (!handle) {
            handle.reset(curl_easy_init());
            if (!handle)
                throw TransportError("Cannot create an HTTP connection", FailureKind::permanent);
        } else {
            curl_easy_reset(handle.get());
        }
        CURL* h = handle.get();
        error_buffer[0] = '\0';
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(h, CURLOPT_USERAGENT, "LumoraPhotographerUpload/1.0");
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, std::max(1L, options.max_idle_seconds));
        curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, bound_unsent_bytes);

        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                         whole_milliseconds(options.connect_timeout_seconds));
        // The whole exchange has a deadline, so a server that drips bytes cannot hold it open.
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, whole_milliseconds(options.timeout_seconds));
        // A stall (under 1 byte/s for the whole time-out) fails as well; it also covers a
        // server that takes the request and never answers.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                         whole_seconds_at_least_one(options.timeout_seconds));

        if (options.follow_redirects) {
            curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(h, CURLOPT_MAXREDIRS, 30L);
            // Never from https down to clear text: the e-mail, the event code and the photos
            // would travel readable.
            curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        } else {
            curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        }

        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        // libcurl offers a kept session only to the host and TLS settings it was made with.
        if (options.tls_sessions) {
            curl_easy_setopt(h, CURLOPT_SHARE, options.tls_sessions->share_handle());
        }
        const std::string ca_file = effective_ca_file(options);
        if (!ca_file.empty()) {
            // Trust exactly this file, not the system folder that libcurl would add.
            curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
            curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
        }

        cancelled = false;
        cancel_waits_since.reset();
        active_feed = nullptr;
        answer_wait_ended = false;
        if (cancel || answer_wait) {
            curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
            curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
        }

        intake.handle = h;
        intake.memory_limit = options.max_answer_bytes;
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AnswerIntake::write);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &intake);

        // Bodies go out at once instead of waiting for a "100 Continue" first.
        headers = append_header(std::move(headers), "Expect:");
        return h;
    }

    [[noreturn]] void fail(CURL* h, CURLcode result) {
        curl_off_t connect_time = 0;
        curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connect_time);
        const bool connected = connect_time > 0;
        if (result == CURLE_UNSUPPORTED_PROTOCOL && options.follow_redirects) {
            long redirects = 0;
            curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
            char* url = nullptr;
            curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &url);
            if (redirects > 0 || (url != nullptr && !has_https_scheme(url))) {
                throw TransportError(REFUSED_REDIRECT_MESSAGE, FailureKind::permanent);
            }
        }
        const bool temporary =
            result == CURLE_COULDNT_RESOLVE_HOST && failed_lookup_is_temporary(h);
        throw TransportError(transport_failure_text(result, error_buffer, temporary),
                             transport_failure_kind(result, error_buffer, connected, temporary),
                             transport_outage_sign(result));
    }

    // The body went out whole and no answer said what became of it: none came, or a success
    // answer broke off. (A redirect or an error answer that breaks off still said "not stored".)
    static bool answer_may_be_lost(CURL* h, const PartFeed& feed) {
        if (feed.rewind_refused) return true;
        if (!feed.fed_whole()) return false;
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        return status == 0 || AnswerIntake::is_success(status);
    }

    // The body went out whole and the answer did not come.
    [[noreturn]] void fail_after_body(CURLcode result, bool rewind_refused) {
        if (rewind_refused) {
            throw TransportError(
                "Connection aborted after the photo went out, before the service answered",
                FailureKind::answer_lost);
        }
        throw TransportError(transport_failure_text(result, error_buffer),
                             FailureKind::answer_lost);
    }

    HttpResponse perform(CURL* h, AnswerIntake& intake, const HeaderList& headers,
                         PartFeed* feed = nullptr) {
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        active_feed = feed;
        const CURLcode result = curl_easy_perform(h);
        active_feed = nullptr;

        long new_connections = 0;
        if (curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &new_connections) == CURLE_OK) {
            connections_opened += static_cast<int>(new_connections);
        }
        if (result == CURLE_ABORTED_BY_CALLBACK && cancelled) throw Cancelled();
        if (result == CURLE_ABORTED_BY_CALLBACK && answer_wait_ended) {
            throw TransportError("The run stopped waiting for the service's answer",
                                 FailureKind::answer_lost);
        }
        if (intake.failure) std::rethrow_exception(intake.failure);
        if (feed != nullptr && feed->failure) std::rethrow_exception(feed->failure);
        if (result != CURLE_OK && feed != nullptr && answer_may_be_lost(h, *feed)) {
            fail_after_body(result, feed->rewind_refused);
        }
        if (result != CURLE_OK) fail(h, result);

        HttpResponse response;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
        response.content_type = intake.content_type();
        char* method = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_METHOD, &method) == CURLE_OK && method) {
            response.method = method;
        }
        response.file_part_sent_whole = feed != nullptr && feed->fed_whole();
        // An empty success body still tells the receiver that the answer came.
        intake.follow_status();
        response.body = std::move(intake.body);
        return response;
    }

    HttpResponse post_text(const std::string& url, const std::string& payload,
                           const char* content_type_header, BodyReceiver* receiver = nullptr) {
        AnswerIntake intake;
        intake.receiver = receiver;
        HeaderList headers;
        CURL* h = prepare(url, intake, headers);
        headers = append_header(std::move(headers), content_type_header);
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
        return perform(h, intake, headers);
    }
};

HttpConnection::HttpConnection(HttpOptions options) : impl_(std::make_unique<Impl>()) {
    ensure_http_client_ready();
    impl_->options = std::move(options);
}

HttpConnection::~HttpConnection() = default;

const HttpOptions& HttpConnection::options() const {
    return impl_->options;
}

void HttpConnection::set_options(HttpOptions options) {
    impl_->options = std::move(options);
}

int HttpConnection::connections_opened() const {
    return impl_->connections_opened;
}

HttpResponse HttpConnection::get(const std::string& url) {
    AnswerIntake intake;
    HeaderList headers;
    CURL* h = impl_->prepare(url, intake, headers);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    return impl_->perform(h, intake, headers);
}

HttpResponse HttpConnection::post_form(const std::string& url, const FormFields& fields) {
    std::string payload;
    for (const auto& [name, value] : fields) {
        if (!payload.empty()) payload += '&';
        payload += url_encode(name);
        payload += '=';
        payload += url_encode(value);
    }
    return impl_->post_text(url, payload, "Content-Type: application/x-www-form-urlencoded");
}

HttpResponse HttpConnection::post_json(const std::string& url, const std::string& json_body,
                                       BodyReceiver* receiver) {
    return impl_->post_text(url, json_body, "Content-Type: application/json", receiver);
}

HttpResponse HttpConnection::post_multipart(const std::string& url, const FormFields& fields,
                                            const MultipartFile& file) {
    std::unique_ptr<net_detail::PartReader> reader =
        file.file.empty() ? net_detail::memory_part(file.data) : net_detail::file_part(file.file);
    if (file.sent_sha256) reader = net_detail::hashing_part(std::move(reader), *file.sent_sha256);
    AnswerIntake intake;
    HeaderList headers;
    CURL* h = impl_->prepare(url, intake, headers);

    Mime mime(curl_mime_init(h));
    if (!mime)
        throw TransportError("Out of memory while building a request", FailureKind::permanent);
    for (const auto& [name, value] : fields) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, name.c_str());
        curl_mime_data(part, value.data(), value.size());
    }
    std::exception_ptr part_failure;
    PartFeed feed{h, *reader, part_failure, file.pace};
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_name(part, file.field_name.c_str());
    curl_mime_filename(part, file.file_name.c_str());
    curl_mime_type(
        part, file.content_type.empty() ? "application/octet-stream" : file.content_type.c_str());
    curl_mime_data_cb(part, static_cast<curl_off_t>(reader->size()), PartFeed::read, PartFeed::seek,
                      nullptr, &feed);
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    return impl_->perform(h, intake, headers, &feed);
}

void HttpConnection::set_cancel_check(CancelFn cancel) {
    impl_->cancel = std::move(cancel);
}

void HttpConnection::set_answer_wait(AnswerWaitFn waiting) {
    impl_->answer_wait = std::move(waiting);
}

void HttpConnection::close() {
    impl_->handle.reset();
}

std::string url_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace lumora
