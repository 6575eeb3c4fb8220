#include "core/upload/list_spelling.h"

#include <glib.h>

#include <memory>

#include "core/common/ascii_case.h"

namespace lumora {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// glib's answer taken over, or the text as it was when glib refused it (not UTF-8).
std::string from_glib(gchar* made, std::string text) {
    if (made == nullptr) return text;
    const std::unique_ptr<gchar, decltype(&g_free)> owned(made, g_free);
    return std::string(made);
}

bool is_utf8(const std::string& text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) != 0;
}

}  // namespace

ListSpelling list_spelling(int number) {
    // By how much each folds: a service that folds case alone is found before one that also
    // decodes escapes, so the check never folds more than the service does.
    static constexpr int BY_FOLDING[LIST_SPELLINGS] = {0, 1,  2,  4, 8,  3,  5,  6,
                                                       9, 10, 12, 7, 11, 13, 14, 15};
    const int bits = BY_FOLDING[number];
    return ListSpelling{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
}

std::string spelt_key(std::string_view name, const ListSpelling& spelling) {
    std::string key(name);
    if (spelling.folder) {
        const std::size_t separator = key.find_last_of("/\\");
        if (separator != std::string::npos) key.erase(0, separator + 1);
    }
    if (spelling.percent) key = percent_decoded(key);
    const bool unicode = is_utf8(key);
    if (spelling.letter_case) {
        key = unicode ? from_glib(g_utf8_casefold(key.data(), static_cast<gssize>(key.size())), key)
                      : ascii_lower(key);
    }
    // After the case folding, which may leave a letter decomposed.
    if (spelling.unicode && unicode) {
        key = from_glib(
            g_utf8_normalize(key.data(), static_cast<gssize>(key.size()), G_NORMALIZE_NFC), key);
    }
    return key;
}

}  // namespace lumora
