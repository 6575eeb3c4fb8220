#include "core/net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/net/http_failure.h"
#include "core/net/name_lookup.h"

namespace lumora {
namespace {

// libcurl's global set-up must run once, before the first handle, and never concurrently.
void ensure_curl_initialised() {
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK) {
        throw TransportError(std::string("Cannot start the HTTP client: ") +
                             curl_easy_strerror(result));
    }
}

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
    if (grown == nullptr) throw TransportError("Out of memory while building a request");
    (void)list.release();
    return HeaderList(grown);
}

size_t collect_body(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Streams a file part straight from the caller's bytes; seeking lets libcurl resend it
// (redirects, a connection that went stale).
struct PartReader {
    std::string_view data;
    size_t position = 0;

    static size_t read(char* buffer, size_t size, size_t count, void* self_ptr) {
        auto* self = static_cast<PartReader*>(self_ptr);
        const size_t wanted = size * count;
        const size_t left = self->data.size() - self->position;
        const size_t n = std::min(wanted, left);
        std::memcpy(buffer, self->data.data() + self->position, n);
        self->position += n;
        return n;
    }

    static int seek(void* self_ptr, curl_off_t offset, int origin) {
        auto* self = static_cast<PartReader*>(self_ptr);
        if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > self->data.size()) {
            return CURL_SEEKFUNC_CANTSEEK;
        }
        self->position = static_cast<size_t>(offset);
        return CURL_SEEKFUNC_OK;
    }
};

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

}  // namespace

struct HttpConnection::Impl {
    HttpOptions options;
    Handle handle;
    char error_buffer[CURL_ERROR_SIZE] = {};
    int connections_opened = 0;

    // Sets every option afresh; curl_easy_reset keeps the live connection for keep-alive.
    CURL* prepare(const std::string& url, std::string& body, HeaderList& headers) {
        if (!handle) {
            handle.reset(curl_easy_init());
            if (!handle) throw TransportError("Cannot create an HTTP connection");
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

        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                         whole_milliseconds(options.connect_timeout_seconds));
        // A stall, not a long transfer, is what fails: under 1 byte/s for the whole time-out.
        // It also covers a server that takes the request and never answers.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                         whole_seconds_at_least_one(options.timeout_seconds));

        if (options.follow_redirects) {
            curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(h, CURLOPT_MAXREDIRS, 30L);
            curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        } else {
            curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        }

        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        const std::string ca_file = effective_ca_file(options);
        if (!ca_file.empty()) {
            // Trust exactly this file, not the system folder that libcurl would add.
            curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
            curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
        }

        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);

        // Bodies go out at once instead of waiting for a "100 Continue" first.
        headers = append_header(std::move(headers), "Expect:");
        return h;
    }

    HttpResponse perform(CURL* h, std::string& body, const HeaderList& headers) {
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        const CURLcode result = curl_easy_perform(h);

        long new_connections = 0;
        if (curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &new_connections) == CURLE_OK) {
            connections_opened += static_cast<int>(new_connections);
        }
        if (result != CURLE_OK) {
            const bool temporary =
                result == CURLE_COULDNT_RESOLVE_HOST && failed_lookup_is_temporary(h);
            throw TransportError(transport_failure_text(result, error_buffer, temporary));
        }

        HttpResponse response;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
        char* content_type = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK &&
            content_type != nullptr) {
            response.content_type = content_type;
        }
        response.body = std::move(body);
        return response;
    }

    HttpResponse post_text(const std::string& url, const std::string& payload,
                           const char* content_type_header) {
        std::string body;
        HeaderList headers;
        CURL* h = prepare(url, body, headers);
        headers = append_header(std::move(headers), content_type_header);
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
        return perform(h, body, headers);
    }
};

HttpConnection::HttpConnection(HttpOptions options) : impl_(std::make_unique<Impl>()) {
    ensure_curl_initialised();
    impl_->options = std::move(options);
}

HttpConnection::~HttpConnection() = default;

const HttpOptions& HttpConnection::options() const {
    return impl_->options;
}

int HttpConnection::connections_opened() const {
    return impl_->connections_opened;
}

HttpResponse HttpConnection::get(const std::string& url) {
    std::string body;
    HeaderList headers;
    CURL* h = impl_->prepare(url, body, headers);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    return impl_->perform(h, body, headers);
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

HttpResponse HttpConnection::post_json(const std::string& url, const std::string& json_body) {
    return impl_->post_text(url, json_body, "Content-Type: application/json");
}

HttpResponse HttpConnection::post_multipart(const std::string& url, const FormFields& fields,
                                            const MultipartFile& file) {
    std::string body;
    HeaderList headers;
    CURL* h = impl_->prepare(url, body, headers);

    Mime mime(curl_mime_init(h));
    if (!mime) throw TransportError("Out of memory while building a request");
    for (const auto& [name, value] : fields) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, name.c_str());
        curl_mime_data(part, value.data(), value.size());
    }
    PartReader reader{file.data};
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_name(part, file.field_name.c_str());
    curl_mime_filename(part, file.file_name.c_str());
    curl_mime_type(
        part, file.content_type.empty() ? "application/octet-stream" : file.content_type.c_str());
    curl_mime_data_cb(part, static_cast<curl_off_t>(file.data.size()), PartReader::read,
                      PartReader::seek, nullptr, &reader);
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    return impl_->perform(h, body, headers);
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
