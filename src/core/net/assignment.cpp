/*
 * Turns the service's validation answer into an Assignment. The two names are required and refuse
 * the answer when absent; the photo quality and the uploaded names fall back to empty values, so a
 * missing quality shows only when required_quality is called.
 */
#include "core/net/assignment.h"

#include "core/common/ascii_case.h"
#include "core/net/service.h"

namespace lumora {
namespace {

// A member the answer must carry; its absence refuses the whole answer.
std::string required_name(const Json& answer, const char* member) {
    const auto found = answer.find(member);
    // Only an absent member refuses the answer; one that is present but null gives an empty name.
    if (found == answer.end()) throw AnswerRefused("'" + std::string(member) + "'");
    if (found->is_null()) return std::string();
    return json_to_text(*found);
}

// A list the service sends; any other shape lists nothing.
std::set<std::string> listed_names(const Json& answer) {
    const auto found = answer.find("uploaded_filenames");
    if (found == answer.end() || !found->is_array()) return {};
    return json_names(*found);
}

}  // namespace

const SizeLimit& Assignment::required_quality() const {
    if (quality == nullptr) throw Failure(MISSING_QUALITY_MESSAGE);
    return *quality;
}

std::string photo_quality_key_of(const Json& value) {
    // Tested first, so a value meaning "not set" never becomes a key made from its text.
    if (is_empty_value(value)) return {};
    return ascii_lower(trim_text(json_to_text(value)));
}

Assignment read_assignment(const Json& answer, std::string_view event_code,
                           std::string_view email) {
    Assignment assignment;
    assignment.event_code = trim_text(event_code);
    assignment.email = trim_text(email);
    if (!answer.is_object()) throw AnswerRefused(ANSWER_NOT_OBJECT_MESSAGE);
    assignment.event_name = required_name(answer, "event_name");
    assignment.photographer_name = required_name(answer, "photographer_name");
    const auto quality = answer.find("photo_quality");
    if (quality != answer.end()) assignment.quality_key = photo_quality_key_of(*quality);
    // Runs after the key is set; an absent member leaves the key empty for this lookup.
    assignment.quality = upload_quality(assignment.quality_key);
    assignment.uploaded_names = listed_names(answer);
    return assignment;
}

}  // namespace lumora
