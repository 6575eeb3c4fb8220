/*
 * Turns the words after the program name into an Arguments value, or throws UsageError with the
 * reason. The first word picks a row of a command table, and that row decides which options are
 * accepted and how many operands must follow. One pass over the remaining words sorts them into
 * options and operands. Required options, the size choice and the operand count are checked only
 * after that pass, so options and operands may come in any order. The usage and help texts are
 * plain literals that restate the table by hand.
 */
#include "cli/arguments.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/common/ascii_case.h"
#include "core/photo/folder_compress.h"

namespace lumora::cli {
namespace {

struct CommandInfo {
    const char* name;
    Command command;
    bool takes_assignment;  // --event-code and --email
    bool takes_max_size;
    // Also admits --rename-taken: the parser tests this one flag for both options.
    bool takes_json;
    std::size_t operand_count;
    // Used only in the message for a wrong operand count; a command without operands gets another
    // message, so its text stays empty.
    const char* operand_names;
};

// Help and Version have no row because parse_arguments answers them before it searches the table.
constexpr CommandInfo COMMANDS[] = {
    {"health", Command::Health, false, false, false, 0, ""},
    {"validate", Command::Validate, true, false, false, 0, ""},
    {"upload", Command::Upload, true, false, true, 1, "FOLDER"},
    {"watch", Command::Watch, true, false, true, 1, "FOLDER"},
    {"drive", Command::Drive, true, false, true, 1, "FOLDER_URL"},
    {"compress", Command::Compress, false, true, false, 2, "SOURCE and TARGET"},
};

// Compares exactly, so the caller lower-cases the typed size first.
bool is_size_key(const std::string& key) {
    return std::any_of(std::begin(QUALITY_CHOICES), std::end(QUALITY_CHOICES),
                       [&](const SizeLimit& choice) { return key == choice.key; });
}

}  // namespace

Arguments parse_arguments(const std::vector<std::string>& words) {
    Arguments arguments;
    if (words.empty()) throw UsageError("no command given");
    const std::string& first = words.front();
    // Command::Help is the default of Arguments, so returning it untouched asks for help; any
    // further words are not looked at.
    if (first == "--help" || first == "-h" || first == "help") return arguments;
    if (first == "--version" || first == "-V") {
        arguments.command = Command::Version;
        return arguments;
    }
    const auto info = std::find_if(std::begin(COMMANDS), std::end(COMMANDS),
                                   [&](const CommandInfo& c) { return first == c.name; });
    if (info == std::end(COMMANDS)) throw UsageError("unknown command \"" + first + "\"");
    arguments.command = info->command;

    // Optional, so that an option never given differs from one given an empty value: "--email="
    // counts as given and passes the presence check below.
    std::optional<std::string> event_code, email, max_size;
    bool options_ended = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        // An empty word and a lone "-" are operands. After "--" so is every word, which is how a
        // folder named "-old" can be passed.
        if (options_ended || word.size() < 2 || word[0] != '-') {
            arguments.operands.push_back(word);
            continue;
        }
        if (word == "--") {
            options_ended = true;
            continue;
        }
        // Returns before the checks for required options and operands, so "upload --help" works
        // alone. A bad option earlier on the line has already thrown by then.
        if (word == "--help" || word == "-h") {
            arguments.command = Command::Help;
            return arguments;
        }
        // When the command does not take the flag, the word falls through to the unknown option
        // error below.
        if (word == "--json" && info->takes_json) {
            arguments.json = true;
            continue;
        }
        if (word == "--rename-taken" && info->takes_json) {
            arguments.rename_taken = true;
            continue;
        }
        // "--name value" or "--name=value".
        std::string name = word;
        std::optional<std::string> value;
        // Splits at the first "=" only: "--max-size=3mb" gives "--max-size" and "3mb", and a later
        // "=" stays in the value. "--json=1" did not match the flag above, so it ends as unknown
        // option "--json".
        if (const auto eq = word.find('='); eq != std::string::npos && word.rfind("--", 0) == 0) {
            name = word.substr(0, eq);
            value = word.substr(eq + 1);
        }
        std::optional<std::string>* target = nullptr;
        if (name == "--event-code" && info->takes_assignment) target = &event_code;
        if (name == "--email" && info->takes_assignment) target = &email;
        if (name == "--max-size" && info->takes_max_size) target = &max_size;
        if (target == nullptr) {
            throw UsageError("unknown option \"" + name + "\" for " + info->name);
        }
        if (!value) {
            // Takes the next word whatever it looks like, even one with a leading dash. Advancing
            // i keeps the loop from reading the value again as an operand.
            if (i + 1 >= words.size()) throw UsageError(name + " needs a value");
            value = words[++i];
        }
        // A repeated value is refused instead of letting the last one win; repeating a plain flag
        // such as --json changes nothing.
        if (target->has_value()) throw UsageError(name + " given twice");
        *target = *value;
    }

    if (info->takes_assignment) {
        if (!event_code) throw UsageError(std::string(info->name) + " needs --event-code CODE");
        if (!email) throw UsageError(std::string(info->name) + " needs --email EMAIL");
        arguments.event_code = *event_code;
        arguments.email = *email;
    }
    if (max_size) {
        // "3MB" is stored as "3mb", while the error quotes the text as typed. Without the option,
        // the default from Arguments stays.
        arguments.max_size = ascii_lower(*max_size);
        if (!is_size_key(arguments.max_size)) {
            throw UsageError("--max-size must be one of 1mb, 2mb, 3mb, 4mb, 5mb (got \"" +
                             *max_size + "\")");
        }
    }
    // Too few and too many operands get the same message: both "upload" and "upload a b" report
    // "upload needs FOLDER". With an expected count of 0 the list cannot be empty here, so front()
    // is valid.
    if (arguments.operands.size() != info->operand_count) {
        if (info->operand_count == 0) {
            throw UsageError(std::string(info->name) + " takes no operands (got \"" +
                             arguments.operands.front() + "\")");
        }
        throw UsageError(std::string(info->name) + " needs " + info->operand_names);
    }
    // An empty word, such as a quoted shell variable that is unset, was counted as an operand
    // above; it is refused here before a command makes a path of it.
    for (const auto& operand : arguments.operands) {
        if (operand.empty()) throw UsageError(std::string(info->name) + " got an empty operand");
    }
    return arguments;
}

// A change to COMMANDS or to the size choices has to be repeated here by hand, and in help_text.
std::string usage_text() {
    return "Usage:\n"
           "  lumora-upload health\n"
           "  lumora-upload validate --event-code CODE --email EMAIL\n"
           "  lumora-upload upload   --event-code CODE --email EMAIL [--json] [--rename-taken] "
           "FOLDER\n"
           "  lumora-upload watch    --event-code CODE --email EMAIL [--json] [--rename-taken] "
           "FOLDER\n"
           "  lumora-upload drive    --event-code CODE --email EMAIL [--json] [--rename-taken]\n"
           "                         FOLDER_URL\n"
           "  lumora-upload compress [--max-size 1mb|2mb|3mb|4mb|5mb] SOURCE TARGET\n"
           "  lumora-upload --help | --version\n";
}

// The defaults and exit statuses are literal text too, and must stay in step with Arguments and
// the EXIT_ constants.
std::string help_text() {
    return "lumora-upload sends an event's photos to the Lumora photo service without a window.\n"
           "\n" +
           usage_text() +
           "\n"
           "Commands:\n"
           "  health    check that the Lumora service can be reached\n"
           "  validate  check the event code and e-mail, and show the assignment\n"
           "  upload    upload every image of FOLDER and its subfolders to the event\n"
           "  watch     upload FOLDER like upload, then keep watching it and upload every new\n"
           "            image once it is completely written, until Ctrl-C or SIGTERM\n"
           "  drive     import a Google Drive folder shared with the service's system account\n"
           "  compress  write SOURCE's images into TARGET as JPEG files of at most --max-size\n"
           "            (2mb unless given)\n"
           "\n"
           "A photo whose name the event already holds for a different photo (one this computer\n"
           "uploaded with other bytes) is not sent and counts as failed; with --rename-taken it\n"
           "goes as NAME-2.jpg (-3, ...) instead, as does the later of two photos of one name.\n"
           "\n"
           "--json prints one JSON object per line: one per progress record, then the summary;\n"
           "other messages go to standard error. On a terminal, upload and drive keep a status\n"
           "line (done/total, MB sent, rate, time left, connection) below the log lines; watch\n"
           "keeps one that says how many photos arrived and when the last one did.\n"
           "\n"
           "Settings come from the environment or a .env file: API_BASE_URL, UPLOAD_WORKERS,\n"
           "UPLOAD_RETRIES, UPLOAD_TIMEOUT_SECONDS, RENAME_TAKEN_NAMES (1: as --rename-taken),\n"
           "UPLOAD_SPEED_LIMIT (MB/s for all photos together; 0 or unset: none).\n"
           "\n"
           "Exit status: 0 done, 1 some files failed or a folder could not be read, 2 bad usage "
           "or\n"
           "settings (API_BASE_URL must be an https:// address), 3 the run failed, 130 cancelled\n"
           "(Ctrl-C or SIGTERM; press Ctrl-C twice to stop at once).\n";
}

}  // namespace lumora::cli
