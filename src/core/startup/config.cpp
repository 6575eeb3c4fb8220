/*
 * Builds the program's settings from a .env file and the process environment. Both sources become
 * lists of name and value pairs, which load_settings merges by name before it parses the winning
 * texts, so a bad value that is overridden does no harm. Values that do not parse throw Failure
 * with the setting's name. The result is made on first use and shared by the whole process from
 * then on.
 */
#include "core/startup/config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/common/ascii_case.h"
#include "core/common/path_text.h"
#include "core/common/utf8_text.h"
extern "C" char** environ;

namespace lumora {
namespace {

// The carriage return is in the set because .env files are read as binary, so Windows line ends
// arrive here whole.
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The digits are checked before the conversion because stoll stops quietly at the first other
// character: "8x" would pass as 8. An empty value is refused here, while the speed limit and the
// switch take it as 0 and off.
long long parse_whole_number(const std::string& name, const std::string& value) {
    const std::string text = trim(value);
    size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    const bool has_digits = pos < text.size();
    for (size_t i = pos; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            throw Failure("Setting " + name + " must be a whole number, got \"" + value + "\"");
        }
    }
    if (!has_digits)
        throw Failure("Setting " + name + " must be a whole number, got \"" + value + "\"");
    try {
        // Only a sign and digits get this far, so what can still fail is the range of long long.
        return std::stoll(text);
    } catch (const std::exception&) {
        throw Failure("Setting " + name + " is out of range: \"" + value + "\"");
    }
}

// MB/s, decimals allowed; empty or 0: no limit.
double parse_speed_limit(const std::string& name, const std::string& value) {
    const std::string text = trim(value);
    if (text.empty()) return 0;
    const std::optional<double> limit = parse_megabytes_per_second(text);
    if (!limit) {
        throw Failure("Setting " + name + " must be a number of MB/s (0 for no limit), got \"" +
                      visible_text(value) + "\"");
    }
    return *limit;
}

bool parse_switch(const std::string& name, const std::string& value) {
    const std::string text = ascii_lower(trim(value));
    if (text == "1" || text == "true" || text == "yes" || text == "on") return true;
    if (text.empty() || text == "0" || text == "false" || text == "no" || text == "off")
        return false;
    throw Failure("Setting " + name + " must be 1 or 0 (yes or no), got \"" + value + "\"");
}

// The service is reached over TLS only: a typo in a .env must not send the photographer's e-mail,
// the event code and the photos in the clear.
std::string https_address(const std::string& value) {
    // Only the scheme is compared, in any letter case, and the address is returned as written.
    // Nothing is trimmed, so a leading space is refused.
    constexpr std::string_view SCHEME = "https://";
    if (ascii_lower(value.substr(0, SCHEME.size())) != SCHEME) {
        throw Failure("API_BASE_URL must be an https:// address; it is \"" + visible_text(value) +
                      "\"");
    }
    return value;
}

// Set once and never freed, so references handed out stay valid until the process ends.
Settings* g_settings = nullptr;
std::once_flag g_settings_once;

}  // namespace

std::string default_api_base_url() {
#ifdef LUMORA_DEFAULT_API_BASE_URL
    return LUMORA_DEFAULT_API_BASE_URL;
#else
    return "https://api.lumora.example";
#endif
}

EnvironmentList process_environment() {
    EnvironmentList list;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        // The first "=" ends the name; later ones belong to the value.
        const auto eq = text.find('=');
        if (eq == std::string::npos) continue;
        list.emplace_back(text.substr(0, eq), text.substr(eq + 1));
    }
    return list;
}

// Repeated names all stay in the list, in file order, and load_settings lets the last one win. A
// "#" starts a comment only at the front of a line: N=4 # four gives the value "4 # four".
EnvironmentList parse_dotenv_text(std::string_view text) {
    EnvironmentList list;
    std::size_t line_start = 0;
    while (line_start < text.size()) {
        std::size_t line_end = text.find('\n', line_start);
        if (line_end == std::string_view::npos) line_end = text.size();
        const std::string line = trim(std::string(text.substr(line_start, line_end - line_start)));
        line_start = line_end + 1;
        if (line.empty() || line[0] == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = trim(line.substr(0, eq));
        if (name.rfind("export ", 0) == 0) name = trim(name.substr(7));
        std::string value = trim(line.substr(eq + 1));
        // At least two characters are needed, or a lone quote would count as both ends of a pair.
        // Only one matching pair comes off, and escapes inside stay as they are.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        list.emplace_back(name, value);
    }
    return list;
}

EnvironmentList read_dotenv_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Failure("Cannot read " + path_shown(file) + ": " + std::strerror(errno));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return parse_dotenv_text(bytes.str());
}

std::optional<double> parse_megabytes_per_second(std::string_view text) {
    std::size_t digits = 0;
    std::size_t points = 0;
    for (const char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            ++digits;
        } else if (c == '.' && points == 0) {
            ++points;
        } else {
            return std::nullopt;
        }
    }
    // Nine digits at most, decimals included, and no sign or exponent: "2.5" passes, "." and
    // "1234567.891" do not. Text of this shape always converts, so the result of from_chars needs
    // no check.
    if (digits == 0 || digits > 9) return std::nullopt;
    // Not strtod: the window runs under the user's locale, whose decimal point may be a comma.
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

Settings load_settings(const EnvironmentList& environment, const EnvironmentList& dotenv) {
    struct Field {
        const char* name;
        std::optional<std::string> value;
    };
    // The code below picks these by position, so a new name belongs at the end, or the indexes
    // must change with it.
    Field fields[] = {{"API_BASE_URL", {}},       {"UPLOAD_WORKERS", {}},
                      {"UPLOAD_RETRIES", {}},     {"UPLOAD_TIMEOUT_SECONDS", {}},
                      {"RENAME_TAKEN_NAMES", {}}, {"UPLOAD_SPEED_LIMIT", {}}};
    // .env first, then the environment, so the environment wins.
    for (const EnvironmentList* source : {&dotenv, &environment}) {
        for (const auto& [name, value] : *source) {
            for (auto& field : fields) {
                // Each match overwrites the one before, whatever its letter case: UPLOAD_WORKERS=4
                // in .env and upload_workers=8 in the environment give 8.
                if (ascii_lower(name) == ascii_lower(field.name)) field.value = value;
            }
        }
    }
    Settings result;
    // The built-in address is checked like any other. A name present with an empty value does not
    // fall back to it and is refused.
    result.api_base_url = https_address(fields[0].value.value_or(default_api_base_url()));
    // A setting found in neither source keeps the value Settings starts with.
    if (fields[1].value)
        result.upload_workers = parse_whole_number(fields[1].name, *fields[1].value);
    if (fields[2].value)
        result.upload_retries = parse_whole_number(fields[2].name, *fields[2].value);
    if (fields[3].value)
        result.upload_timeout_seconds = parse_whole_number(fields[3].name, *fields[3].value);
    if (fields[4].value) result.rename_taken_names = parse_switch(fields[4].name, *fields[4].value);
    if (fields[5].value)
        result.upload_speed_limit_mb = parse_speed_limit(fields[5].name, *fields[5].value);
    return result;
}

Settings load_settings_from_process() {
    EnvironmentList dotenv;
    std::error_code ec;
    // The path is relative to the working directory, which setup_environment may move, so that has
    // to run first. A missing file is fine, but one that exists and cannot be opened throws.
    if (std::filesystem::exists(".env", ec)) dotenv = read_dotenv_file(".env");
    return load_settings(process_environment(), dotenv);
}

const Settings& init_settings() {
    // If loading throws, the flag stays unset and the next call tries again. After a success,
    // later changes to the file or the environment are not seen.
    std::call_once(g_settings_once,
                   [] { g_settings = new Settings(load_settings_from_process()); });
    return *g_settings;
}

// May be called without init_settings before it; the first call then loads, and can throw Failure
// too.
const Settings& settings() {
    return init_settings();
}

}  // namespace lumora
