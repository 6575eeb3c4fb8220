/*
 * Turns a request into an Incoming and an Incoming into a log record. read_incoming() pulls the
 * body through the throttle and sorts it by content type: file parts go to spooled files on disk,
 * while plain fields and other bodies stay in memory under a shared limit. Trouble with the body
 * is reported in body_error rather than thrown, so what had arrived by then can still be logged by
 * log_entry().
 */
#include "devserver/incoming.h"

#include <algorithm>
#include <chrono>

namespace lumora::devserver {

// Returns the first part with that field name, or null. The pointer goes into the files vector, so
// it holds only while that vector is unchanged.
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
    // The throttle is captured by reference and must outlive the returned receiver; the receiver
    // itself is moved in.
    return [&throttle, receiver = std::move(receiver)](const char* data, std::size_t length) {
        while (length > 0) {
            std::size_t chunk = std::min(length, Throttle::CHUNK);
            // A false from either side ends the whole read, as the library stops when its receiver
            // returns false. The throttle is asked first, so the bytes are paid for before they
            // are passed on.
            if (!throttle.take(chunk) || !receiver(data, chunk)) return false;
            data += chunk;
            length -= chunk;
        }
        return true;
    };
}

bool is_form(const std::string& content_type) {
    // Compares only the start, so a suffix such as "; charset=UTF-8" still counts as a form.
    return content_type.rfind("application/x-www-form-urlencoded", 0) == 0;
}

}  // namespace

Incoming read_incoming(const httplib::Request& request, const httplib::ContentReader* reader,
                       Throttle& throttle, const std::function<std::filesystem::path()>& spool) {
    Incoming incoming;
    incoming.path = request.path;
    incoming.method = request.method;
    incoming.content_type = request.get_header_value("Content-Type");
    if (reader == nullptr) return incoming;

    bool ok;
    bool too_large = false;
    std::size_t plain_bytes = 0;
    // Keeps a plain body or field within its limit.
    const auto add_plain = [&](std::string& target, const char* data, std::size_t length) {
        // The count runs over the whole request, not per field: with a limit of 1024 KiB, two
        // fields of 600 KiB each fail during the second one.
        plain_bytes += length;
        if (plain_bytes > PLAIN_BODY_LIMIT_BYTES) {
            too_large = true;
            return false;
        }
        target.append(data, length);
        return true;
    };
    if (request.is_multipart_form_data()) {
        // Parts without a file name are plain fields; the first of a name counts.
        std::vector<std::pair<std::string, std::string>> plain;
        // Content callbacks do not say which part they belong to, so the header callback leaves
        // this flag for them; the bytes then go to the last entry of either list.
        bool in_file = false;
        ok = (*reader)(
            [&](const httplib::MultipartFormData& header) {
                in_file = !header.filename.empty();
                if (in_file) {
                    incoming.files.push_back(
                        {header.name, header.filename, header.content_type, SpooledFile(spool())});
                } else {
                    plain.emplace_back(header.name, std::string());
                }
                return true;
            },
            throttled(throttle, [&](const char* data, std::size_t length) {
                incoming.body_bytes += length;
                if (in_file) return incoming.files.back().bytes.write(data, length);
                return add_plain(plain.back().second, data, length);
            }));
        // finish() stands before "&& ok" so that each file is closed even after an earlier
        // failure.
        for (auto& file : incoming.files) ok = file.bytes.finish() && ok;
        // emplace() leaves an existing key alone, which is what makes the first field of a name
        // win.
        for (auto& [name, value] : plain) incoming.fields.emplace(name, std::move(value));
        if (!ok) incoming.body_error = "Malformed multipart body";
    } else {
        ok = (*reader)(throttled(throttle, [&](const char* data, std::size_t length) {
            incoming.body_bytes += length;
            return add_plain(incoming.body, data, length);
        }));
        if (!ok) incoming.body_error = "The request body could not be read";
        // Form fields are decoded from the complete body, which also stays in incoming.body.
        if (ok && is_form(incoming.content_type)) {
            httplib::Params params;
            httplib::detail::parse_query_text(incoming.body, params);
            for (const auto& [name, value] : params) incoming.fields.emplace(name, value);
        }
    }
    // Must come last: going over the limit also makes the reader fail, and this replaces the
    // general message set above with the real cause.
    if (too_large) incoming.body_error = "The request's fields are too large";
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
        // A part named "file" is preferred; otherwise the first one stands for the upload. Its own
        // size then replaces the body's byte count, and "content_type" is the part's, not the
        // request's.
        if (part == nullptr) part = &incoming.files.front();
        entry["file_field"] = part->field;
        entry["file_name"] = part->file_name;
        entry["content_type"] = part->content_type;
        entry["bytes"] = part->bytes.size();
    }
    // A form body has filled the fields by now, so it is not tried as JSON.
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
