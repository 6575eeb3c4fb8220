#pragma once

// The readiness rules of the assignment form and the texts shown after a successful validation.
// Both shells (the window and lumora-upload) read the same rules from here.

#include <string>
#include <string_view>

#include "core/net/assignment.h"

namespace lumora {

// Whether the (already trimmed) event code is exactly 8 characters that are all digits of any
// script (Unicode Numeric_Type Decimal or Digit, so superscript digits count too).
bool event_code_looks_valid(std::string_view event_code);

// Whether the (already trimmed) e-mail looks complete: something before the first "@", a "."
// in the domain after it, and a last domain label of at least 2 characters.
bool email_looks_complete(std::string_view email);

// Whether one Unicode code point is a digit under the rule above.
bool is_unicode_digit(char32_t code_point);

// "Assigned to \"{event_name}\" as {photographer_name}". An answer without the names never
// becomes an assignment (read_assignment refuses it).
std::string assignment_message(const Assignment& assignment);

// " Photos will upload at original size (no scaling)." for "original", " Photos will be scaled
// to ≤{label} before upload." for the sized keys uploads know, and "" for any other key.
std::string quality_note(const Assignment& assignment);

// The hint shown after a successful validation: "{message}.{note}", or the bare message when the
// event has no usable photo quality.
std::string assignment_hint(const Assignment& assignment);

}  // namespace lumora
