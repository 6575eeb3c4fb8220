/*
 * Fills HTTP responses, either with the body set whole or with a provider that sends it chunk by
 * chunk through a throttle. JSON and error details pass down through answer_json to answer_bytes,
 * while answer_file reads from disk as the body goes out. The library calls the providers after
 * these functions have returned, and they hold the throttle by reference, so it must outlive every
 * response being sent.
 */
#include "devserver/answers.h"

#include <algorithm>
#include <fstream>
#include <memory>

namespace lumora::devserver {

void answer_bytes(httplib::Response& response, Throttle& throttle, int status, std::string bytes,
                  const std::string& content_type) {
    response.status = status;
    // A rate of 0 means no cap; an empty body has nothing to meter either.
    if (throttle.rate() == 0 || bytes.empty()) {
        response.set_content(bytes, content_type);
        return;
    }
    // Shared ownership keeps the bytes alive until the provider is dropped, and lets the lambda be
    // copied as std::function requires.
    auto data = std::make_shared<std::string>(std::move(bytes));
    response.set_content_provider(
        data->size(), content_type,
        [data, &throttle](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // The library calls again with the offset moved on: a body of two and a half chunks
            // takes three calls.
            std::size_t chunk = std::min(length, Throttle::CHUNK);
            if (!throttle.take(chunk)) return false;
            return sink.write(data->data() + offset, chunk);
        });
}

std::string json_text(const nlohmann::json& value) {
    // The -1 keeps the text on one line, and the first false leaves non-ASCII characters as UTF-8
    // rather than escapes.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool answer_file(httplib::Response& response, Throttle& throttle, const std::filesystem::path& path,
                 const std::string& content_type) {
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // Decided before the response is touched, so the caller can still give another answer.
    if (!*file || error) return false;
    response.status = 200;
    response.set_content_provider(
        static_cast<std::size_t>(size), content_type,
        [file, &throttle](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::string chunk(std::min(length, Throttle::CHUNK), '\0');
            file->seekg(static_cast<std::streamoff>(offset));
            file->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            // The length was announced from the size taken earlier; if the file has since shrunk
            // and no bytes come, false breaks off the transfer.
            if (file->gcount() <= 0 || !throttle.take(static_cast<std::size_t>(file->gcount()))) {
                return false;
            }
            return sink.write(chunk.data(), static_cast<std::size_t>(file->gcount()));
        });
    return true;
}

void answer_json(httplib::Response& response, Throttle& throttle, int status,
                 const nlohmann::json& body) {
    answer_bytes(response, throttle, status, json_text(body), "application/json");
}

void answer_detail(httplib::Response& response, Throttle& throttle, int status,
                   const nlohmann::json& detail) {
    answer_json(response, throttle, status, {{"detail", detail}});
}

nlohmann::json field_problem(const std::vector<std::string>& location, const std::string& message,
                             const std::string& type) {
    // Pairs that each start with a string become a JSON object; the location becomes an array
    // inside it.
    return {{"loc", location}, {"msg", message}, {"type", type}};
}

std::string reason_phrase(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 422:
            return "Unprocessable Entity";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            // A status not listed, 418 for one, gives "HTTP 418".
            return "HTTP " + std::to_string(status);
    }
}

}  // namespace lumora::devserver
