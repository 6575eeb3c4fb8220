/*
 * Prepares the process at start-up: memory handling first, then the certificate variables, then
 * the working directory. The certificate step reaches the environment only through two callbacks,
 * for which setup_environment passes the real process calls.
 */
#include "core/startup/bootstrap.h"

#include <cstdlib>
#include <system_error>

#include "core/common/errors.h"
#include "core/common/large_blocks.h"
#include "core/common/path_text.h"
#include "core/startup/paths.h"

namespace lumora {

std::optional<std::filesystem::path> locate_ca_bundle() {
    std::error_code ec;
    for (const auto& folder : {get_executable_dir(), get_app_dir()}) {
        const auto candidate = folder / "cacert.pem";
        // With the error code, a folder that cannot be examined counts as holding no bundle, and
        // the search goes on instead of throwing.
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

void configure_ssl_certificates(const std::optional<std::filesystem::path>& bundle,
                                const EnvIsSet& is_set, const EnvSet& set) {
    if (!bundle) return;
    std::string text;
    try {
        text = path_text(*bundle);
    } catch (const Failure&) {
        return;  // a program folder whose name is not text: the system's trust store stays
    }
    for (const char* name : {"SSL_CERT_FILE", "REQUESTS_CA_BUNDLE"}) {
        if (!is_set(name)) set(name, text);
    }
}

void setup_environment() {
    hand_large_blocks_back();
    configure_ssl_certificates(
        locate_ca_bundle(),
        [](const std::string& name) { return std::getenv(name.c_str()) != nullptr; },
        [](const std::string& name, const std::string& value) {
#if defined(_WIN32)
            _putenv_s(name.c_str(), value.c_str());
#else
            setenv(name.c_str(), value.c_str(), 0);
#endif
        });
    // load_settings_from_process looks for ".env" in the working directory, so this must run
    // before the settings are first used. A failed change is ignored and leaves the directory as
    // it was.
    if (!is_packaged_build()) {
        std::error_code ec;
        std::filesystem::current_path(get_app_dir(), ec);
    }
}

}  // namespace lumora
