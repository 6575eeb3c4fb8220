/*
 * Connects a test to a running DevServer and wraps the request shapes the tests send: form fields,
 * a JSON body and a multipart upload. A test first calls client_for on its server, then passes
 * that client to a post helper, and hands the Result to body_json. The Result must be tested
 * before it is dereferenced, since a request that got no answer holds no response.
 */
#pragma once

// A plain HTTPS client for the devserver's own tests: httplib over TLS, trusting the test CA.

#include <memory>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/devserver_fixture.h"

namespace lumora::testing {

inline std::unique_ptr<httplib::SSLClient> client_for(const DevServer& server,
                                                      int read_timeout_seconds = 30) {
    std::string url = server.base_url();
    int port = std::stoi(url.substr(url.rfind(':') + 1));
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
    client->set_ca_cert_path(server.ca_file().c_str());
    client->enable_server_certificate_verification(true);
    client->set_connection_timeout(10);
    client->set_read_timeout(read_timeout_seconds);
    client->set_keep_alive(true);
    return client;
}

inline httplib::Result post_form(httplib::SSLClient& client, const std::string& path,
                                 const httplib::Params& fields) {
    return client.Post(path.c_str(), fields);
}

inline httplib::Result post_json(httplib::SSLClient& client, const std::string& path,
                                 const nlohmann::json& body) {
    return client.Post(path.c_str(), body.dump(), "application/json");
}

inline httplib::Result upload(httplib::SSLClient& client, const std::string& event_code,
                              const std::string& email, const std::string& file_name,
                              const std::string& bytes,
                              const std::string& content_type = "image/jpeg") {
    httplib::MultipartFormDataItems items = {
        {"event_code", event_code, "", ""},
        {"email", email, "", ""},
        {"file", bytes, file_name, content_type},
    };
    // Must stay equal to UPLOAD below, because tests look up these requests in the server's log by
    // that constant.
    return client.Post("/api/photographer/upload-file-fast", items);
}

// Throws when the body is not JSON, which one endpoint test uses as its check.
inline nlohmann::json body_json(const httplib::Result& result) {
    return nlohmann::json::parse(result->body);
}

inline const char* const VALIDATE = "/api/photographer/validate-upload";
inline const char* const UPLOADED = "/api/photographer/uploaded-filenames";
inline const char* const UPLOAD = "/api/photographer/upload-file-fast";
inline const char* const DRIVE_SCAN = "/api/photographer/drive/scan";
inline const char* const DRIVE_FILE = "/api/photographer/drive/file";
inline const char* const EMAIL = "ph@example.com";
inline const char* const EVENT = "12345678";

}  // namespace lumora::testing
