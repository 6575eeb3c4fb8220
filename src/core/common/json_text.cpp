#include "core/common/json.h"

namespace lumora {

std::string json_to_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return value.dump();
    return value.dump();
}

}  // namespace lumora
