/*
 * Judges an answer by its status or its body and puts a status into words, in stateless functions
 * that do not call one another.
 */
#include "core/net/gateway_answer.h"

#include <cctype>

#include "core/common/ascii_case.h"

namespace lumora {

bool is_gateway_failure(long status) {
    // 429 and 500 give false here, although RETRYABLE_STATUS holds them.
    return status == 408 || status == 502 || status == 503 || status == 504 ||
           (status >= 520 && status <= 527);
}

bool is_web_page(const HttpResponse& answer) {
    if (ascii_lower(answer.content_type).find("html") != std::string::npos) return true;
    for (const char c : answer.body) {
        // The cast keeps bytes above 127 from reaching isspace as negative values, which is
        // undefined.
        if (std::isspace(static_cast<unsigned char>(c)) != 0) continue;
        // The first non-blank byte decides, so any XML counts as a page too.
        return c == '<';
    }
    return false;
}

std::string status_words(long status) {
    const char* reason = nullptr;
    switch (status) {
        case 408:
            reason = "Request Timeout";
            break;
        case 500:
            reason = "Internal Server Error";
            break;
        case 502:
            reason = "Bad Gateway";
            break;
        case 503:
            reason = "Service Unavailable";
            break;
        case 504:
            reason = "Gateway Timeout";
            break;
        default:
            break;
    }
    const std::string code = "HTTP " + std::to_string(status);
    // A status without a case keeps its bare code: 521 gives "HTTP 521".
    return reason != nullptr ? code + " (" + reason + ")" : code;
}

}  // namespace lumora
