#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/common/callbacks.h"
#include "core/common/json.h"
#include "core/net/assignment.h"
#include "core/net/http.h"
#include "core/net/query_connection.h"
#include "core/startup/config.h"

namespace lumora {

// Endpoint paths of the Lumora service.
inline constexpr const char* HEALTH_PATH = "/api/health";
inline constexpr const char* VALIDATE_UPLOAD_PATH = "/api/photographer/validate-upload";
inline constexpr const char* UPLOADED_FILENAMES_PATH = "/api/photographer/uploaded-filenames";
inline constexpr const char* UPLOAD_FILE_PATH = "/api/photographer/upload-file-fast";
inline constexpr const char* DRIVE_SCAN_PATH = "/api/photographer/drive/scan";
inline constexpr const char* DRIVE_FILE_PATH = "/api/photographer/drive/file";

// Trims white space at both ends.
std::string trim_text(std::string_view text);

// api_base_url without trailing "/" characters.
std::string api_base(const Settings& settings);

// The user's message for a failed exchange: from an answer (status >= 400) or a transport failure.
std::string format_error(const HttpResponse& answer);
std::string format_error(const std::exception& transport_failure);

// GET /api/health (15 s, no redirects); the parsed body, or a Failure with the reason. Each of
// these single requests stops with Cancelled once `cancel` answers true.
Json check_api_health(const Settings& settings, double timeout_seconds = 15,
                      const CancelFn& cancel = {});

// Whether GET /api/health fails as it does while the service is away: no connection, a TLS
// handshake that fails, or a gateway's 502, 503 or 504. A request that failed one of those ways
// is then the service's failure, not its own (15 s, no redirects; Cancelled as above).
bool health_check_fails_as_outage(const Settings& settings, const CancelFn& cancel = {});

// POST validate-upload; the assignment it answers, or a Failure with the user's message. The
// queries below that take a QueryConnection ask over it; those that take Settings over a
// connection of their own.
Assignment validate_upload(QueryConnection& queries, std::string_view event_code,
                           std::string_view email, const CancelFn& cancel = {});
Assignment validate_upload(const Settings& settings, std::string_view event_code,
                           std::string_view email, const CancelFn& cancel = {});

// POST validate-upload; the answer as JSON, or a Failure with the user's message.
Json validation_answer(QueryConnection& queries, std::string_view event_code,
                       std::string_view email, const CancelFn& cancel = {});
Json validation_answer(const Settings& settings, std::string_view event_code,
                       std::string_view email, const CancelFn& cancel = {});

// The validation answer as JSON; a Failure with the user's message for a status of 400 or more
// or a body that is not JSON.
Json validation_result(const HttpResponse& answer);

// The already-uploaded names a validation result lists; fails when the list has no usable shape.
std::set<std::string> uploaded_names_of(const Json& validation);

// The names an uploaded-filenames answer body lists; fails when the body has no usable shape.
std::set<std::string> uploaded_filenames_result(const std::string& body);

// What names_on_service does when the service cannot tell its names.
enum class NamesPolicy {
    // The uploaded-filenames endpoint alone: none when the service has no such endpoint (it
    // answers an error); throws when no usable answer came.
    ListOnly,
    // The endpoint's names, or the validation answer's where the service has no such endpoint;
    // throws when no usable answer came (a TransportError when none came at all).
    ListOrValidation,
    // The endpoint's names, or else the validation answer's; empty when neither can be had.
    NeverFails,
};

// The names already uploaded, asked now: the endpoint once, and the validation answer at most
// once after it, as the policy says. Always a value except for ListOnly.
std::optional<std::set<std::string>> names_on_service(QueryConnection& queries,
                                                      std::string_view event_code,
                                                      std::string_view email, NamesPolicy policy);

// The names already uploaded as a run sees them: those the service lists now (never fails) and
// those the assignment's answer listed.
std::set<std::string> already_uploaded_names(QueryConnection& queries,
                                             const Assignment& assignment);

// The name the service stores a photo of this base name under: as the multipart body carries it
// (see multipart_file_name), after the last "\", which the service takes for a folder separator.
std::string wire_name(std::string_view base_name);

// Whether `names` (as the service lists them) hold the photo `base_name`: under its wire name, or
// under the name as it is.
bool is_uploaded_name(const std::set<std::string>& names, const std::string& base_name);

// The label of a key uploads know ("original size", "1 MB", ...), the key itself, or "unknown".
std::string photo_quality_label(std::string_view photo_quality);

// The elements of a JSON list as texts (numbers in decimal); empty for null or absent.
std::set<std::string> json_names(const Json& list);

}  // namespace lumora
