#pragma once

// The validation answer, read once into the assignment every part of the program takes: the
// window's hint, the command line, the runs, the watch and the Drive import. The answer's JSON is
// read here and nowhere else.

#include <set>
#include <string>
#include <string_view>

#include "core/common/errors.h"
#include "core/common/json.h"
#include "core/common/size_limits.h"

namespace lumora {

struct Assignment {
    std::string event_code;  // trimmed, as sent
    std::string email;       // trimmed, as sent
    // Both are required members of the answer; a null or empty one is the empty text, any other
    // value is shown as text.
    std::string event_name;
    std::string photographer_name;
    // The event's photo quality key: trimmed, lower case; "" when absent, null, false, 0 or "".
    std::string quality_key;
    // The size row of that key when uploads know it; null otherwise.
    const SizeLimit* quality = nullptr;
    // The names the answer lists as already uploaded; empty when it lists none usable.
    std::set<std::string> uploaded_names;

    // The quality row an upload needs; a Failure with the user's message when the event has none.
    const SizeLimit& required_quality() const;
    // Whether photos go as they are (no size limit). Only meaningful with a usable quality.
    bool original_size() const { return quality != nullptr && quality->bytes == 0; }
    // The name texts for summaries.
    const std::string& event_name_text() const { return event_name; }
    const std::string& photographer_name_text() const { return photographer_name; }
};

// The message that ends an upload before anything is read or sent when the event has no usable
// photo quality.
inline constexpr const char* MISSING_QUALITY_MESSAGE =
    "This event has no photo quality setting (Original / 1/2/3 MB). Ask the event admin to set "
    "Photo quality before uploading.";

// An answer the service gave that cannot be an assignment: not a JSON object, or without a
// required member. The message names what is missing ("'event_name'", tested first, or
// "'photographer_name'").
class AnswerRefused : public Failure {
  public:
    using Failure::Failure;
};

inline constexpr const char* ANSWER_NOT_OBJECT_MESSAGE =
    "The service's validation answer is not a JSON object.";

// Reads a validation answer; throws AnswerRefused when it is no object or lacks a required member.
// Optional members the answer lacks or gives in an odd shape take their "not set" value.
Assignment read_assignment(const Json& answer, std::string_view event_code, std::string_view email);

// A quality key as the service may write it (any JSON value): trimmed, lower case; "" for the
// values that mean "not set".
std::string photo_quality_key_of(const Json& value);

}  // namespace lumora
