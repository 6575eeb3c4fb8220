#include "app/assignment_rules.h"

#include <QChar>
#include <QList>
#include <cstdio>

#include "core/startup/paths.h"

namespace lumora {
namespace {

// Decimal digits of every script and other digits such as superscripts.
bool is_digit_character(char32_t code_point) {
    return QChar::isDigit(code_point) || QChar::digitValue(code_point) != -1;
}

qsizetype character_count(const QString& text) {
    return text.toUcs4().size();
}

}  // namespace

bool is_event_code(const QString& trimmed_code) {
    const QList<uint> characters = trimmed_code.toUcs4();
    if (characters.size() != 8) return false;
    for (uint character : characters) {
        if (!is_digit_character(char32_t(character))) return false;
    }
    return true;
}

bool email_looks_complete(const QString& trimmed_email) {
    const qsizetype at = trimmed_email.indexOf(QLatin1Char('@'));
    if (at < 0) return false;
    const QString local = trimmed_email.left(at);
    const QString domain = trimmed_email.mid(at + 1);
    if (local.isEmpty() || !domain.contains(QLatin1Char('.'))) return false;
    const QString last_piece = domain.mid(domain.lastIndexOf(QLatin1Char('.')) + 1);
    return character_count(last_piece) >= 2;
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
