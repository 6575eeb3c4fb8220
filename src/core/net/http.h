#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/errors.h"

namespace lumora {

// The answer to one request: any status, with its body.
struct HttpResponse {
    long status = 0;
    std::string body;
    std::string content_type;
};

// No answer came: connection, TLS, time-out or protocol failure. The message carries the
// marker words that retry classification looks for ("timed out", "connection reset", "ssl", ...).
class TransportError : public Failure {
  public:
    using Failure::Failure;
};

struct HttpOptions {
    // Stall time-out: abort when fewer than 1 byte per second moved for this long.
    double timeout_seconds = 60;
    double connect_timeout_seconds = 30;
    bool follow_redirects = false;
    // PEM file to verify against; empty means SSL_CERT_FILE from the environment, and when
    // that is unset too, libcurl's default trust.
    std::string ca_file;
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

// One file part of a multipart body. The bytes are not copied.
struct MultipartFile {
    std::string field_name;
    std::string file_name;
    std::string content_type;
    std::string_view data;
};

// One keep-alive connection over libcurl (HTTP/1.1 only). Not thread-safe: one per thread.
class HttpConnection {
  public:
    explicit HttpConnection(HttpOptions options = {});
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    const HttpOptions& options() const;

    // How many network connections this object has opened so far (keep-alive reuses one).
    int connections_opened() const;

    HttpResponse get(const std::string& url);
    HttpResponse post_form(const std::string& url, const FormFields& fields);
    HttpResponse post_json(const std::string& url, const std::string& json_body);
    HttpResponse post_multipart(const std::string& url, const FormFields& fields,
                                const MultipartFile& file);

    // Closes the connection; the next request opens a new one.
    void close();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// URL-encodes one form value.
std::string url_encode(std::string_view text);

}  // namespace lumora
