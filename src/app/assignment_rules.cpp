/*
 * Adapts the shared assignment checks to Qt strings and builds the text of the preferences file.
 * The checks convert to UTF-8 and forward, while the file text is put together from escaped
 * literals and the line break the caller passes.
 */
#include "app/assignment_rules.h"

#include <QChar>
#include <QList>
#include <cstdio>

#include "core/net/assignment_rules.h"
#include "core/startup/paths.h"

namespace lumora {
bool is_event_code(const QString& trimmed_code) {
    return event_code_looks_valid(trimmed_code.toStdString());
}

bool email_looks_complete(const QString& trimmed_email) {
    // The explicit view selects the overload that takes UTF-8. It points into a temporary string
    // that lives until the call returns.
    return email_looks_complete(std::string_view(trimmed_email.toStdString()));
}

std::string json_ascii_string(const QString& text) {
    std::string out = "\"";
    for (QChar unit : text) {
        const char16_t c = unit.unicode();
        switch (c) {
            case u'"':
                out += "\\\"";
                break;
            case u'\\':
                out += "\\\\";
                break;
            case u'\n':
                out += "\\n";
                break;
            case u'\r':
                out += "\\r";
                break;
            case u'\t':
                out += "\\t";
                break;
            case u'\b':
                out += "\\b";
                break;
            case u'\f':
                out += "\\f";
                break;
            default:
                if (c >= 0x20 && c <= 0x7e) {
                    out += char(c);
                } else {
                    // An escape takes six characters and the terminating zero, so eight bytes hold
                    // it.
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
                    out += escape;
                }
        }
    }
    out += '"';
    return out;
}

std::string prefs_file_text(const QString& event_code, const QString& email,
                            const std::string& line_break) {
    return "{" + line_break + "  \"event_code\": " + json_ascii_string(event_code) + "," +
           line_break + "  \"email\": " + json_ascii_string(email) + line_break + "}";
}

std::string platform_line_break() {
    return current_os() == OsKind::Windows ? "\r\n" : "\n";
}

}  // namespace lumora
