#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace lumora {

// Points the certificate variables at the shipped bundle where unset, has large blocks of memory
// handed back to the system when freed and, in a development run, moves the working directory to
// the program folder. Called first thing at start-up.
void setup_environment();

// The shipped PEM bundle: "cacert.pem" beside the executable, else in the program folder.
std::optional<std::filesystem::path> locate_ca_bundle();

// Sets SSL_CERT_FILE and REQUESTS_CA_BUNDLE to the bundle, each only where it is not present.
// The seams let tests drive it without touching the process.
using EnvIsSet = std::function<bool(const std::string& name)>;
using EnvSet = std::function<void(const std::string& name, const std::string& value)>;
void configure_ssl_certificates(const std::optional<std::filesystem::path>& bundle,
                                const EnvIsSet& is_set, const EnvSet& set);

}  // namespace lumora
