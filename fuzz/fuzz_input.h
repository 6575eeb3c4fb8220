#pragma once

// Shared by the fuzz targets: how raw fuzzer bytes become a service answer.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/common/errors.h"
#include "core/net/http.h"

namespace lumora::fuzz {

// The first byte picks the status (a success, a redirect, a refusal or a server error, the
// ranges the clients treat differently); the rest is the body.
inline HttpResponse answer_from_bytes(const std::uint8_t* data, std::size_t size) {
    static constexpr long STATUSES[] = {200, 201, 204, 302, 400, 401, 403, 404, 422, 500, 502};
    HttpResponse answer;
    answer.status = 200;
    if (size == 0) return answer;
    answer.status = STATUSES[data[0] % (sizeof STATUSES / sizeof STATUSES[0])];
    answer.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    return answer;
}

inline std::string text_from_bytes(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Runs one reader for which a Failure is an expected outcome; any other exception escapes and
// stops the fuzzer, since it would reach the user as a library's internal message.
template <typename Reader>
void allow_failure(Reader&& read) {
    try {
        read();
    } catch (const Failure&) {
    }
}

}  // namespace lumora::fuzz
