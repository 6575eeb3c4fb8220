#pragma once

#include <string>
#include <vector>

namespace lumora {

// The lines joined with "\n", no line break at the end.
std::string join_lines(const std::vector<std::string>& lines);

}  // namespace lumora
