#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace lumora {

// Member order is visible in files and answers, so JSON keeps it.
using Json = nlohmann::ordered_json;

// A JSON value as text: a string as it is, an integer in decimal, anything else as compact JSON.
std::string json_to_text(const Json& value);

// Values that mean "not set": null, false, zero, "", {} and [].
bool is_empty_value(const Json& value);

}  // namespace lumora
