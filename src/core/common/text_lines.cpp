/*
 * Puts the line break before every line but the first, so an empty list gives an empty string.
 */
#include "core/common/text_lines.h"

namespace lumora {

std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

}  // namespace lumora
