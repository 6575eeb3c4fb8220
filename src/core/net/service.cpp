/*
 * Asks the service about its health, an event's assignment and the names it already holds, and
 * turns the answers into values or into Failure messages for the user. Health checks use a
 * connection made for one request, while the other queries go through a QueryConnection, either
 * the run's own or one made for the call. Each answer passes through a parser that checks its
 * status or shape before anything is read from it. The names found this way are compared in the
 * form a multipart upload gives them, so that a run can tell which photos are already there.
 */
#include "core/net/service.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "core/common/ascii_case.h"
#include "core/common/size_limits.h"
#include "core/common/utf8_text.h"
#include "core/net/gateway_answer.h"

namespace lumora {
namespace {

constexpr double CONNECT_TIMEOUT_CAP_SECONDS = 30;
constexpr std::size_t ERROR_BODY_CHARACTERS = 200;

// A connection of its own for one request, never redirected, never retried.
HttpConnection single_request_connection(double timeout_seconds) {
    HttpOptions options;
    options.timeout_seconds = timeout_seconds;
    // Connecting gets no more time than the whole request: 15 s in all allows 15 s to connect,
    // while 60 s allows 30 s.
    options.connect_timeout_seconds = std::min(timeout_seconds, CONNECT_TIMEOUT_CAP_SECONDS);
    options.follow_redirects = false;
    // HttpConnection can be neither copied nor moved, so it has to be built directly in the return
    // statement; returning a named local would not compile.
    return HttpConnection(std::move(options));
}

// The message that the answer's JSON `detail` gives, or nothing when the body has none to give.
std::optional<std::string> detail_message(const std::string& body) {
    // Error bodies are often not JSON at all, so parsing reports a discarded value instead of
    // throwing and the caller moves on to its next wording.
    const Json parsed = Json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    const auto found = parsed.find("detail");
    if (found == parsed.end()) return std::nullopt;
    const Json& detail = *found;

    if (detail.is_array()) {
        std::string joined;
        bool first = true;
        for (const Json& element : detail) {
            // One element that is not an object spoils the whole list.
            if (!element.is_object()) return std::nullopt;
            if (!first) joined += "; ";
            first = false;
            const auto msg = element.find("msg");
            // Two elements whose msg texts are A and B give "A; B"; an element without msg is
            // shown whole.
            joined += msg != element.end() ? json_to_text(*msg) : json_to_text(element);
        }
        return joined;
    }
    // Giving nothing back here lets format_error fall through to the body or the status instead of
    // showing an empty detail.
    if (is_empty_value(detail)) return std::nullopt;
    return json_to_text(detail);
}

}  // namespace

// Trims white space by code point at both ends and keeps it inside. For " a b " begin stops at 1
// and end moves to 2, then 4, which leaves "a b". Text with nothing but white space gives an empty
// string.
std::string trim_text(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool seen_content = false;
    for (std::size_t position = 0; position < text.size();) {
        const Utf8Char c = decode_utf8_at(text, position);
        // Bytes that are not valid UTF-8 count as content, so they are kept rather than trimmed
        // away.
        const bool space = c.valid && is_white_space(c.code_point);
        if (!space) {
            if (!seen_content) begin = position;
            seen_content = true;
            end = position + c.length;
        }
        position += c.length;
    }
    if (!seen_content) return {};
    return std::string(text.substr(begin, end - begin));
}

// Drops all trailing slashes, so that a setting written with or without them gives the same base
// for the paths appended to it.
std::string api_base(const Settings& settings) {
    std::string base = settings.api_base_url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::string format_error(const HttpResponse& answer) {
    // The order goes from the most telling words to the least: the service's own detail, then the
    // status in words for a web page, then the start of the body, and the bare status number when
    // the body is empty.
    if (auto message = detail_message(answer.body)) return *std::move(message);
    // A gateway's error page is markup, not words for the photographer.
    if (is_web_page(answer)) return status_words(answer.status);
    if (!answer.body.empty()) return first_characters(answer.body, ERROR_BODY_CHARACTERS);
    return "HTTP " + std::to_string(answer.status);
}

std::string format_error(const std::exception& transport_failure) {
    return transport_failure.what();
}

Json check_api_health(const Settings& settings, double timeout_seconds, const CancelFn& cancel) {
    const std::string url = api_base(settings) + HEALTH_PATH;
    HttpConnection connection = single_request_connection(timeout_seconds);
    if (cancel) connection.set_cancel_check(cancel);
    const HttpResponse answer = connection.get(url);
    // Redirects are not followed on this connection, so a 301 arrives here as an answer and counts
    // as a failure too.
    if (answer.status < 200 || answer.status > 299) {
        throw Failure("The server answered HTTP " + std::to_string(answer.status) + " for " + url);
    }
    try {
        return Json::parse(answer.body);
    } catch (const Json::exception& error) {
        throw Failure(std::string("The server's answer is not JSON: ") + error.what());
    }
}

// Tells whether the service looks away, from the status alone when an answer came and from the
// kind of failure when none did. The body is not read, so an answer that is not JSON does not
// matter here.
bool health_check_fails_as_outage(const Settings& settings, const CancelFn& cancel) {
    constexpr double HEALTH_TIMEOUT_SECONDS = 15;
    HttpConnection connection = single_request_connection(HEALTH_TIMEOUT_SECONDS);
    if (cancel) connection.set_cancel_check(cancel);
    try {
        return answer_outage_sign(connection.get(api_base(settings) + HEALTH_PATH).status) !=
               OutageSign::none;
    } catch (const TransportError& failure) {
        // A cancelled request says nothing about the service, so it leaves as Cancelled before the
        // outage test can judge it.
        if (failure.kind() == FailureKind::cancelled) throw Cancelled();
        return is_lost_connection(failure.kind()) || failure.outage_sign() != OutageSign::none;
    }
}

Json validation_answer(QueryConnection& queries, std::string_view event_code,
                       std::string_view email, const CancelFn& cancel) {
    return validation_result(queries.validate(event_code, email, cancel));
}

Json validation_answer(const Settings& settings, std::string_view event_code,
                       std::string_view email, const CancelFn& cancel) {
    // The connections made for this query live only until it returns; a caller with more to ask
    // saves new TLS connections by passing its own QueryConnection.
    QueryConnection queries(settings);
    return validation_answer(queries, event_code, email, cancel);
}

Assignment validate_upload(QueryConnection& queries, std::string_view event_code,
                           std::string_view email, const CancelFn& cancel) {
    return read_assignment(validation_answer(queries, event_code, email, cancel), event_code,
                           email);
}

Assignment validate_upload(const Settings& settings, std::string_view event_code,
                           std::string_view email, const CancelFn& cancel) {
    QueryConnection queries(settings);
    return validate_upload(queries, event_code, email, cancel);
}

Json validation_result(const HttpResponse& answer) {
    // Statuses below 400 go on to the parser, so a redirect without a JSON body fails there, with
    // the parser's words.
    if (answer.status >= 400) throw Failure(format_error(answer));
    try {
        return Json::parse(answer.body);
    } catch (const Json::exception& error) {
        throw Failure(error.what());
    }
}

std::set<std::string> uploaded_names_of(const Json& validation) {
    if (!validation.is_object()) throw Failure("The validation answer is not an object");
    const auto found = validation.find("uploaded_filenames");
    // A missing key or a null means that no names are listed, and gives an empty set; a value of
    // another type, such as a string, is a Failure rather than being read as no names.
    if (found == validation.end()) return {};
    if (!found->is_null() && !found->is_array()) {
        throw Failure("The validation answer's uploaded_filenames is not a list");
    }
    return json_names(*found);
}

std::set<std::string> uploaded_filenames_result(const std::string& body) {
    Json parsed;
    try {
        // Parser exceptions become Failure, so callers have one type to handle for a bad answer.
        parsed = Json::parse(body);
    } catch (const Json::exception& error) {
        throw Failure(error.what());
    }
    if (!parsed.is_object()) throw Failure("The answer is not an object");
    const auto found = parsed.find("filenames");
    if (found == parsed.end()) return {};
    if (!found->is_null() && !found->is_array()) throw Failure("filenames is not a list");
    return json_names(*found);
}

std::set<std::string> already_uploaded_names(QueryConnection& queries,
                                             const Assignment& assignment) {
    // Dereferencing is sound because names_on_service gives nullopt only under ListOnly; changing
    // the policy here would need a check first.
    std::set<std::string> names = *names_on_service(queries, assignment.event_code,
                                                    assignment.email, NamesPolicy::NeverFails);
    // The assignment's names are added in case the service's list could not be had: an empty
    // result joined with {a, b} still skips both.
    names.insert(assignment.uploaded_names.begin(), assignment.uploaded_names.end());
    return names;
}

// Gives the name as the service lists it: escaped as in the multipart body, then cut after the
// last slash or backslash. For example, a\b"c.jpg first becomes a\b%22c.jpg and then b%22c.jpg.
std::string wire_name(std::string_view base_name) {
    std::string sent = multipart_file_name(base_name);
    const auto separator = sent.find_last_of("\\/");
    if (separator != std::string::npos) sent.erase(0, separator + 1);
    return sent;
}

bool is_uploaded_name(const std::set<std::string>& names, const std::string& base_name) {
    // The plain name is tried as well as the sent form, so a list holding either one matches.
    return names.count(base_name) != 0 || names.count(wire_name(base_name)) != 0;
}

// Asks the names endpoint first and the validation answer second, with the policy deciding what a
// failure does. ListOnly stops after the first and gives nullopt when the status is 400 or above;
// NeverFails swallows exceptions from both and ends with an empty set; otherwise they reach the
// caller.
std::optional<std::set<std::string>> names_on_service(QueryConnection& queries,
                                                      std::string_view event_code,
                                                      std::string_view email, NamesPolicy policy) {
    try {
        const HttpResponse answer = queries.uploaded_filenames(event_code, email);
        if (answer.status < 400) return uploaded_filenames_result(answer.body);
    } catch (const std::exception&) {
        // Under NeverFails a failed request or an unreadable list goes on to the validation
        // answer, just as an error status does.
        if (policy != NamesPolicy::NeverFails) throw;
    }
    if (policy == NamesPolicy::ListOnly) return std::nullopt;
    // A service without the endpoint: the validation answer lists the names too.
    try {
        return uploaded_names_of(validation_answer(queries, event_code, email));
    } catch (const std::exception&) {
        if (policy != NamesPolicy::NeverFails) throw;
    }
    // The run skips only what it can see.
    return std::set<std::string>{};
}

std::string photo_quality_label(std::string_view photo_quality) {
    // Trimming and lower-casing come before the lookup, so " HIGH " and "high" are looked up as
    // the same key. A key without a known quality is returned in that form, and a blank one
    // becomes "unknown".
    const std::string key = ascii_lower(trim_text(photo_quality));
    if (const SizeLimit* quality = upload_quality(key)) return quality->label;
    if (key.empty()) return "unknown";
    return key;
}

std::set<std::string> json_names(const Json& list) {
    std::set<std::string> names;
    if (list.is_null()) return names;
    if (!list.is_array()) throw Failure("Expected a list of file names");
    // Elements that are not strings are taken as their text instead of failing the list, and
    // duplicates merge in the set.
    for (const Json& element : list) names.insert(json_to_text(element));
    return names;
}

}  // namespace lumora
