/*
 * Gives JSON values a text form and tests them for "not set". A string leaves without quotes or
 * escapes, so "abc" gives three characters, while ["abc"] keeps its JSON punctuation.
 */
#include "core/common/json.h"

namespace lumora {

std::string json_to_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return value.dump();
    return value.dump();
}

bool is_empty_value(const Json& value) {
    if (value.is_null()) return true;
    if (value.is_boolean()) return !value.get<bool>();
    if (value.is_number_integer()) return value.get<long long>() == 0;
    if (value.is_number_unsigned()) return value.get<unsigned long long>() == 0;
    if (value.is_number_float()) return value.get<double>() == 0.0;
    // Looks at the stored string in place instead of copying it.
    if (value.is_string()) return value.get_ref<const std::string&>().empty();
    if (value.is_object() || value.is_array()) return value.empty();
    return false;
}

}  // namespace lumora
