#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/callbacks.h"
#include "core/common/errors.h"
#include "core/net/failure_kind.h"

namespace lumora {

class SendPace;
class TlsSessions;

// The most an answer body kept in memory may hold: the service's JSON answers (a Drive scan of
// tens of thousands of records included) and its error pages stay far below it.
inline constexpr std::uint64_t ANSWER_LIMIT_BYTES = 16ULL * 1024 * 1024;

// The answer to one request: any status, with its body (empty when a BodyReceiver took it).
struct HttpResponse {
    long status = 0;
    std::string body;
    std::string content_type;
    // The method of the request that was answered: "GET" when a redirect turned a POST into a GET.
    std::string method;
    // A multipart request's file part had gone out whole when the answer came (an answer to it
    // may then come after the service acted on it).
    bool file_part_sent_whole = false;
};

// No answer came: connection, TLS, time-out or protocol failure. Its kind, decided where it was
// raised, says whether to try again or to hold the run; the message is for the user.
class TransportError : public Failure {
  public:
    TransportError(const std::string& message, FailureKind kind, OutageSign sign = OutageSign::none)
        : Failure(message), kind_(kind), sign_(sign) {}
    FailureKind kind() const { return kind_; }
    // Whether a service that is away would fail this way too (the health check tells).
    OutageSign outage_sign() const { return sign_; }

  private:
    FailureKind kind_;
    OutageSign sign_;
};

struct HttpOptions {
    // Each exchange must end within this time, and fails sooner when it stalls (fewer than
    // 1 byte per second moved for this long).
    double timeout_seconds = 60;
    double connect_timeout_seconds = 30;
    // Redirects to https addresses only; one to any other scheme fails the request.
    bool follow_redirects = false;
    // PEM file to verify against; empty means SSL_CERT_FILE from the environment, and when
    // that is unset too, libcurl's default trust.
    std::string ca_file;
    // A body kept in memory beyond this size fails the request.
    std::uint64_t max_answer_bytes = ANSWER_LIMIT_BYTES;
    // A connection idle for longer is not reused. Servers commonly keep one for 5 s, and a photo
    // part is never sent twice, so a request on a connection the server is closing would fail for
    // nothing; requests whose bodies are in memory may keep it longer.
    long max_idle_seconds = 4;
    // Shared with the run's other connections: a new connection resumes a TLS session one of
    // them verified. Null: each connection keeps its own sessions.
    std::shared_ptr<TlsSessions> tls_sessions;
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

// One file part of a multipart body: the bytes of `data` (not copied), or, when `file` is set,
// the bytes of that file, read as they are sent.
struct MultipartFile {
    std::string field_name;
    std::string file_name;
    std::string content_type;
    std::string_view data;
    std::filesystem::path file;
    // The part's bytes go out at this pace (a speed limit shared with other connections) and
    // are counted by it; null: as fast as they can.
    SendPace* pace = nullptr;
    // Set to the SHA-256 of the part's bytes once they were all read for sending, in order, so
    // that a file sent from the disk is hashed without a read of its own; null: not hashed.
    std::string* sent_sha256 = nullptr;
};

// A file name as a multipart body carries it: '"' as %22, CR as %0D and LF as %0A (the form
// encoding browsers use, which libcurl applies); every other byte as it is. The service stores
// and lists the name so.
std::string multipart_file_name(std::string_view name);

// Takes the body of a success answer (2xx) as it arrives, instead of memory. Anything it
// throws ends the exchange and reaches the caller of the request unchanged.
class BodyReceiver {
  public:
    virtual ~BodyReceiver() = default;
    // Called once, before the first bytes (also for an empty body).
    virtual void begin(std::string_view content_type) = 0;
    virtual void receive(std::string_view bytes) = 0;
};

using AnswerWaitFn = std::function<bool()>;

// One keep-alive connection over libcurl (HTTP/1.1 only). Not thread-safe: one per thread.
class HttpConnection {
  public:
    explicit HttpConnection(HttpOptions options = {});
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    const HttpOptions& options() const;
    // The following requests go with these options; the live connection is kept.
    void set_options(HttpOptions options);

    // How many network connections this object has opened so far (keep-alive reuses one).
    int connections_opened() const;

    HttpResponse get(const std::string& url);
    HttpResponse post_form(const std::string& url, const FormFields& fields);
    // With a receiver, a success answer's body goes to it; other bodies are kept in memory.
    HttpResponse post_json(const std::string& url, const std::string& json_body,
                           BodyReceiver* receiver = nullptr);
    // Sent on the kept-alive connection. libcurl may not send the file part a second time on its
    // own: once it went out whole, a failure before the answer throws a TransportError of kind
    // answer_lost and the caller decides what to do.
    HttpResponse post_multipart(const std::string& url, const FormFields& fields,
                                const MultipartFile& file);

    // Asked about once a second and with every chunk during the following requests: when it
    // answers true the request stops and throws Cancelled. A photo whose body went out whole gets
    // 2 s more for its answer, so that what it did is known; then it stops too. Empty: never
    // cancelled.
    void set_cancel_check(CancelFn cancel);

    // Asked about once a second during the following multipart requests while their file part
    // has gone out whole and no answer has begun: when it answers true, the run waits no longer
    // and the request ends as a lost answer (TransportError of kind answer_lost), its connection
    // closed. Empty: the request waits for its time-out.
    void set_answer_wait(AnswerWaitFn waiting);

    // Closes the connection; the next request opens a new one.
    void close();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Sets libcurl up once for the process; every HttpConnection calls it.
void ensure_http_client_ready();

// URL-encodes one form value.
std::string url_encode(std::string_view text);

}  // namespace lumora
