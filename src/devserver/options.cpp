/*
 * Turns the command line into an Options value in three passes: a search for the help flag, a walk
 * over the arguments, and a check that the required ones were given. Problems are thrown as
 * std::invalid_argument, whose text names the argument. When an option is repeated, the last one
 * counts.
 */
#include "devserver/options.h"

#include <charconv>
#include <stdexcept>

namespace lumora::devserver {

std::string usage_text() {
    return "usage: lumora-devserver --port N --cert FILE --key FILE --store FILE --data-dir DIR\n"
           "                        [--drive-root DIR] [--no-drive] [--faults FILE]\n"
           "                        [--bandwidth BYTES_PER_SEC] [--download-bandwidth "
           "BYTES_PER_SEC]\n"
           "                        [--log-limit ENTRIES]\n"
           "Serves the Lumora service API over HTTPS on 127.0.0.1 (--port 0 picks a free "
           "port).\n"
           "--bandwidth caps what it receives (uploads), --download-bandwidth what it sends\n"
           "(answers and Drive files); unset or 0 is unlimited.\n";
}

namespace {

std::uint64_t parse_number(const std::string& name, const std::string& text, std::uint64_t max) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The whole text must be digits: "80x" stops before the end, "-1" and " 80" do not parse, and
    // a number too big for 64 bits sets the error code. The caller's maximum is inclusive.
    if (text.empty() || ec != std::errc() || ptr != end || value > max) {
        throw std::invalid_argument(name + ": not a valid number: \"" + text + "\"");
    }
    return value;
}

}  // namespace

Options parse_options(const std::vector<std::string>& args) {
    Options options;
    // Runs before anything is checked, so help works even beside missing or wrong arguments. It
    // also matches a value, as in "--cert -h".
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return options;
        }
    }
    // Needed because 0 is a valid port and also the default, so the number alone cannot show that
    // the option was left out.
    bool has_port = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A reference to the option's own element, so error texts still name the option after
        // value() has moved i on.
        const std::string& name = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw std::invalid_argument(name + " needs a value");
            // Advancing i here makes the loop skip the value. Whatever follows is taken as it
            // stands: "--cert --key" sets the certificate file to "--key".
            return args[++i];
        };
        if (name == "--port") {
            // The maximum of 65535 also keeps the cast to int within range.
            options.port = static_cast<int>(parse_number(name, value(), 65535));
            has_port = true;
        } else if (name == "--cert") {
            options.cert_file = value();
        } else if (name == "--key") {
            options.key_file = value();
        } else if (name == "--store") {
            options.store_file = value();
        } else if (name == "--data-dir") {
            options.data_dir = value();
        } else if (name == "--drive-root") {
            options.drive_root = value();
        } else if (name == "--no-drive") {
            options.drive_enabled = false;
        } else if (name == "--faults") {
            options.faults_file = value();
        } else if (name == "--bandwidth") {
            options.bandwidth_bytes_per_second =
                parse_number(name, value(), std::uint64_t{1} << 40);
        } else if (name == "--download-bandwidth") {
            options.download_bandwidth_bytes_per_second =
                parse_number(name, value(), std::uint64_t{1} << 40);
        } else if (name == "--log-limit") {
            options.request_log_limit =
                static_cast<std::size_t>(parse_number(name, value(), std::uint64_t{1} << 24));
        } else {
            throw std::invalid_argument("unknown argument: " + name);
        }
    }
    if (!has_port) throw std::invalid_argument("--port is required");
    // An empty value, as in --cert "", is treated like a missing option.
    if (options.cert_file.empty()) throw std::invalid_argument("--cert is required");
    if (options.key_file.empty()) throw std::invalid_argument("--key is required");
    if (options.store_file.empty()) throw std::invalid_argument("--store is required");
    if (options.data_dir.empty()) throw std::invalid_argument("--data-dir is required");
    return options;
}

}  // namespace lumora::devserver
