#pragma once

// Starts the project's local service (lumora-devserver) over real TLS on 127.0.0.1 for a test.
//
// A test store is loaded by default:
//   photographer "ph@example.com", name "Pat Photographer", assigned to every event below;
//   events: "12345678" "Test Event" quality "2mb"; "11111111" "Original Event" "original";
//           "22222222" "One MB Event" "1mb"; "33333333" "Three MB Event" "3mb";
//           "44444444" "No Quality Event" (no photo_quality).
//
// Fault steps (JSON objects, one per request, used in order on one endpoint path):
//   {"status": 503}                       answer that status with {"detail": "..."} (or "body")
//   {"status": 400, "body": "text", "content_type": "text/html"}
//   {"delay_ms": 200}                     answer normally after a delay
//   {"stall": true}                       accept the request and never answer (until shutdown)
//   {"drop": true}                        close the connection without an answer
//   {"empty": true}                       status 200 with an empty body
//   {"redirect": "/api/health"}           302 to that path
//   {"not_json": true}                    status 200 with a body that is not JSON
//   {"pass": true}                        answer normally (use it to place a fault later)
//   {"accept_unstored": true}             answer an upload as stored, keep nothing
//   {"drip": 3}                           status 200, a body that never ends, 3 bytes a second
//                                         ("content_type": "image/jpeg" makes it start as one)
//   {"endless": "image/jpeg"}             status 200, a body of that type that never ends
//   {"status": 304}                       no body for statuses that carry none (1xx, 204, 304)
//   {"status": 422, "detail": [...]}     that status with this detail (text or list)
//   {"redirect": "/path", "status": 307} a redirect with another status (301/302/303/307/308)
//   {"then_drop": true}                   store, then close the connection (a lost answer)
//   {"then_status": 504}                  store, then answer 504 ("body", "content_type": a page)
//   {"then_stall": true}                  store, then never answer
// "delay_ms" combines with any other step (the delay comes first).
// After the scripted steps run out, random faults (if any) apply, then the endpoint answers
// normally again. Every request on the API paths is logged, faulted or not ("fault" holds the
// step it got, or null).
//
// Drive folder links have the form https://drive.google.com/drive/folders/<name>, where <name>
// is a subfolder of drive_root(); scanned records carry opaque file ids.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/startup/config.h"

namespace lumora::testing {

struct DevServerOptions {
    // The store as JSON text; empty = the default test store above.
    std::string store_json;
    // The emulated Drive root folder; empty = an empty folder made for this server.
    std::filesystem::path drive_root;
    // false = both Drive endpoints answer 404.
    bool drive_enabled = true;
    // Bytes per second the service receives (upload bodies); 0 = unlimited.
    std::uint64_t bandwidth_bytes_per_second = 0;
    // Bytes per second the service sends (answers and Drive files); 0 = unlimited.
    std::uint64_t download_bandwidth_bytes_per_second = 0;
    // Faults scripted before the first request, as JSON text:
    // {"scripts": {path: [steps]}, "random": {path: {"fraction", "faults", "seed"}}}.
    std::string faults_json;
    // How many requests the log keeps (the latest); 0 = the service's default.
    std::size_t request_log_limit = 0;
};

struct DevServerPlace;

class DevServer {
  public:
    explicit DevServer(DevServerOptions options = {});  // starts and waits until it answers
    ~DevServer();                                       // stops it and removes its folders
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    std::string base_url() const;            // "https://127.0.0.1:PORT" ("localhost" under Wine)
    std::filesystem::path ca_file() const;   // the local CA; also set as SSL_CERT_FILE
    std::filesystem::path data_dir() const;  // uploads: data_dir/<event_code>/<email>/<name>
    std::filesystem::path drive_root() const;
    lumora::Settings settings() const;  // api_base_url = base_url(), other fields default

    // Scripts the next requests on one endpoint path (e.g. "/api/photographer/upload-file-fast").
    void script(const std::string& path, const nlohmann::json& steps);
    // Applies `fault` to a random `fraction` of the requests on one path (seeded).
    void random_faults(const std::string& path, double fraction, const nlohmann::json& faults,
                       unsigned seed);
    // How the service's list (uploaded-filenames, validation) shows the photos (list_view.h):
    // {"lag_seconds": 5}, {"empty": true}, {"null": true}, {"spelling": "lower"},
    // {"prefix": "uploads/"}; {} lists them at once as stored. Reset with the faults.
    void set_list_view(const nlohmann::json& view);
    // Clears every script and random fault and the list view (not the request log).
    void reset_faults();

    // Every request so far, oldest first: {"path", "method", "fields": {...}, "json": {...},
    // "file_field", "file_name", "content_type", "bytes", "time", "connection" (the client's
    // port: requests of one kept-alive connection share it), "tls_resumed" (its connection's
    // handshake resumed an earlier TLS session)}.
    nlohmann::json requests() const;
    // The requests on one path.
    nlohmann::json requests(const std::string& path) const;
    void clear_requests();

    // Changes the cap of what the service receives, or of what it sends, while it runs
    // (0 = unlimited).
    void set_bandwidth(std::uint64_t bytes_per_second);
    void set_download_bandwidth(std::uint64_t bytes_per_second);

    // Names stored for one event and photographer.
    std::vector<std::string> uploaded_names(const std::string& event_code,
                                            const std::string& email) const;
    // How often each name was stored, over restarts too (a second store replaces the file).
    std::map<std::string, int> store_counts() const;

    // Closes the next `handshakes` TLS handshakes right after the client's first message (and
    // drops requests on older connections meanwhile): a port that accepts and closes. 0 ends it.
    void cut_handshakes(long long handshakes);
    // How many handshakes were cut since the server started.
    long long handshakes_cut() const;

    // The server's process id (for tests that stop it the hard way).
    int pid() const;

    // Stops the server (connections are then refused) and starts it again on the same port with
    // the same store and stored uploads; the request log and faults start empty.
    void stop();
    void restart();

  private:
    struct Impl;
    const DevServerPlace& place() const;  // the Impl's
    std::unique_ptr<Impl> impl_;
};

// The shared local CA and server certificate for all tests of one build (made once with the
// openssl CLI under the build folder).
struct TestCertificates {
    std::filesystem::path ca_cert, server_cert, server_key;
};
const TestCertificates& test_certificates();

}  // namespace lumora::testing
