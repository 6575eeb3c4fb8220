#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "devserver/spooled_file.h"
#include "devserver/throttle.h"

namespace lumora::devserver {

struct FilePart {
    std::string field;
    std::string file_name;
    std::string content_type;
    SpooledFile bytes;  // on disk, never whole in memory
};

// The most the plain fields and bodies of one request may hold in memory.
inline constexpr std::size_t PLAIN_BODY_LIMIT_BYTES = 1024 * 1024;

// One API request as read from the wire: its form or multipart fields, its JSON body and its
// file parts. Reading goes through the bandwidth cap.
struct Incoming {
    std::string path;
    std::string method;
    std::string content_type;  // of the request body
    std::size_t body_bytes = 0;
    std::string body;  // the raw body, unless it was multipart
    std::map<std::string, std::string> fields;
    std::vector<FilePart> files;
    std::optional<std::string> body_error;  // a body that could not be read or parsed

    const FilePart* file(const std::string& field) const;
    // The body as JSON; fails with nlohmann::json::exception.
    nlohmann::json json_body() const;
};

// Reads the request body through `reader` (null for requests without one). File parts are
// written to new files from `spool` as they arrive.
Incoming read_incoming(const httplib::Request& request, const httplib::ContentReader* reader,
                       Throttle& throttle, const std::function<std::filesystem::path()>& spool);

// The request log's record of a request.
nlohmann::json log_entry(const Incoming& incoming);

}  // namespace lumora::devserver
