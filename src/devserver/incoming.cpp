#include "devserver/incoming.h"

#include <algorithm>
#include <chrono>

namespace lumora::devserver {

const FilePart* Incoming::file(const std::string& field) const {
    for (const auto& part : files) {
        if (part.field == field) return &part;
    }
    return nullptr;
}

nlohmann::json Incoming::json_body() const {
    return nlohmann::json::parse(body);
}

namespace {

// Hands the receiver the data in chunks that the bandwidth cap lets through.
httplib::ContentReceiver throttled(Throttle& throttle, httplib::ContentReceiver receiver) {
    return [&throttle, receiver = std::move(receiver)](const char* data, std::size_t length) {
        while (length > 0) {
            std::size_t chunk = std::min(length, Throttle::CHUNK);
            if (!throttle.take(chunk) || !receiver(data, chunk)) return false;
            data += chunk;
            length -= chunk;
        }
        return true;
    };
}

bool is_form(const std::string& content_type) {
    return content_type.rfind("application/x-www-form-urlencoded", 0) == 0;
}

}  // namespace

Incoming read_incoming(const httplib::Request& request, const httplib::ContentReader* reader,
                       Throttle& throttle) {
    Incoming incoming;
    incoming.path = request.path;
    incoming.method = request.method;
    incoming.content_type = request.get_header_value("Content-Type");
    if (reader == nullptr) return incoming;

    bool ok;
    if (request.is_multipart_form_data()) {
        ok = (*reader)(
            [&](const httplib::MultipartFormData& header) {
                incoming.files.push_back(
                    {header.name, header.filename, header.content_type, std::string()});
                return true;
            },
            throttled(throttle, [&](const char* data, std::size_t length) {
                incoming.body_bytes += length;
                incoming.files.back().bytes.append(data, length);
                return true;
            }));
        // Parts without a file name are plain fields.
        std::vector<FilePart> files;
        for (auto& part : incoming.files) {
            if (part.file_name.empty()) {
                incoming.fields.emplace(part.field, std::move(part.bytes));
            } else {
                files.push_back(std::move(part));
            }
        }
        incoming.files = std::move(files);
        if (!ok) incoming.body_error = "Malformed multipart body";
    } else {
        ok = (*reader)(throttled(throttle, [&](const char* data, std::size_t length) {
            incoming.body_bytes += length;
            incoming.body.append(data, length);
            return true;
        }));
        if (!ok) incoming.body_error = "The request body could not be read";
        if (ok && is_form(incoming.content_type)) {
            httplib::Params params;
            httplib::detail::parse_query_text(incoming.body, params);
            for (const auto& [name, value] : params) incoming.fields.emplace(name, value);
        }
    }
    return incoming;
}

nlohmann::json log_entry(const Incoming& incoming) {
    using namespace std::chrono;
    nlohmann::json entry = {
        {"path", incoming.path},
        {"method", incoming.method},
        {"fields", nlohmann::json::object()},
        {"json", nullptr},
        {"file_field", nullptr},
        {"file_name", nullptr},
        {"content_type", nullptr},
        {"request_content_type", incoming.content_type},
        {"bytes", incoming.body_bytes},
        {"time", duration<double>(system_clock::now().time_since_epoch()).count()},
    };
    for (const auto& [name, value] : incoming.fields) entry["fields"][name] = value;
    if (!incoming.files.empty()) {
        const FilePart* part = incoming.file("file");
        if (part == nullptr) part = &incoming.files.front();
        entry["file_field"] = part->field;
        entry["file_name"] = part->file_name;
        entry["content_type"] = part->content_type;
        entry["bytes"] = part->bytes.size();
    }
    if (!incoming.body.empty() && incoming.fields.empty()) {
        try {
            entry["json"] = incoming.json_body();
        } catch (const nlohmann::json::exception&) {
            // Not JSON: the fields (if any) are the record.
        }
    }
    return entry;
}

}  // namespace lumora::devserver
