/*
 * Builds the shown link from the parts allowed through instead of deleting known secrets, so an
 * unfamiliar query parameter is dropped too. The same rebuilt form then replaces the link inside
 * longer texts. Parsing is plain text search without decoding or validation, so malformed links
 * still give a result.
 */
#include "core/upload/drive_link_text.h"

#include <algorithm>

#include "core/net/service.h"

namespace lumora {
namespace {

// The value of the query's parameter `name` (as it stands, still encoded); empty when absent.
std::string_view query_value(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const std::size_t end = std::min(query.find('&'), query.size());
        const std::string_view pair = query.substr(0, end);
        const std::size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
        // The last pair has no "&", so end + 1 would pass the end; the clamp leaves an empty
        // query, which ends the loop.
        query.remove_prefix(std::min(end + 1, query.size()));
    }
    return {};
}

void replace_all(std::string& text, std::string_view from, const std::string& to) {
    if (from.empty() || from == to) return;
    // Searching resumes after the inserted text, so a replacement that contains `from` is not
    // matched again without end.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

std::string drive_link_shown(std::string_view link) {
    const std::string trimmed = trim_text(link);
    std::string_view rest = trimmed;
    std::string shown;
    // A "://" counts only when no "/", "?" or "#" precedes it, so one inside a query value is not
    // taken for the scheme.
    if (const std::size_t scheme_end = rest.find("://");
        scheme_end != std::string_view::npos && rest.find_first_of("/?#") > scheme_end) {
        shown = std::string(rest.substr(0, scheme_end + 3));
        rest.remove_prefix(scheme_end + 3);
        const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
        // The last "@" before the path decides: "u:p@q@host/x" leaves "host/x".
        const std::size_t at = rest.substr(0, authority_end).rfind('@');
        if (at != std::string_view::npos) rest.remove_prefix(at + 1);
    }
    const std::size_t path_end = std::min(rest.find_first_of("?#"), rest.size());
    shown += rest.substr(0, path_end);
    if (path_end < rest.size() && rest[path_end] == '?') {
        std::string_view query = rest.substr(path_end + 1);
        query = query.substr(0, std::min(query.find('#'), query.size()));
        const std::string_view id = query_value(query, "id");
        if (!id.empty()) shown += "?id=" + std::string(id);
    }
    return shown;
}

std::string without_drive_link_secrets(std::string text, std::string_view link) {
    const std::string shown = drive_link_shown(link);
    // The longer form first, so that the trimmed one does not leave the spaces of the other.
    replace_all(text, link, shown);
    replace_all(text, trim_text(link), shown);
    return text;
}

}  // namespace lumora
