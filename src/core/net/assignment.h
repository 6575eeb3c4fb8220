#pragma once

// The validation answer, read once into the assignment every part of the program takes: the
// window's hint, the command line, the runs, the watch and the Drive import. The answer's JSON is
// read here and nowhere else.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/common/json.h"
#include "core/common/size_limits.h"

namespace lumora {

struct Assignment {
    std::string event_code;  // trimmed, as sent
    std::string email;       // trimmed, as sent
    // Absent when the answer lacks the member; a null or empty one is the empty text, any other
    // value is shown as text.
    std::optional<std::string> event_name;
    std::optional<std::string> photographer_name;
    // The event's photo quality key: trimmed, lower case; "" when absent, null, false, 0 or "".
    std::string quality_key;
    // The size row of that key when uploads know it; null otherwise.
    const SizeLimit* quality = nullptr;
    // The names the answer lists as already uploaded; empty when it lists none usable.
    std::set<std::string> uploaded_names;
    // False when the answer was not a JSON object (then every member above is absent).
    bool answer_is_object = true;

    // The quality row an upload needs; a Failure with the user's message when the event has none.
    const SizeLimit& required_quality() const;
    // Whether photos go as they are (no size limit). Only meaningful with a usable quality.
    bool original_size() const { return quality != nullptr && quality->bytes == 0; }
    // The name texts for summaries: "" when absent.
    std::string event_name_text() const { return event_name.value_or(""); }
    std::string photographer_name_text() const { return photographer_name.value_or(""); }
};

// The message that ends an upload before anything is read or sent when the event has no usable
// photo quality.
inline constexpr const char* MISSING_QUALITY_MESSAGE =
    "This event has no photo quality setting (Original / 1/2/3 MB). Ask the event admin to set "
    "Photo quality before uploading.";

// Reads a validation answer; never fails (what the answer lacks is absent in the result).
Assignment read_assignment(const Json& answer, std::string_view event_code, std::string_view email);

// A quality key as the service may write it (any JSON value): trimmed, lower case; "" for the
// values that mean "not set".
std::string photo_quality_key_of(const Json& value);

}  // namespace lumora
