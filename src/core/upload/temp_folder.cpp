/*
 * Makes a uniquely named folder under the system's temporary directory and ties its life to an
 * object. remove() deletes it and reports failure by throwing; the destructor is the silent
 * fallback when remove() was not called or did not succeed.
 */
#include "core/upload/temp_folder.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "core/common/errors.h"
#include "core/common/path_text.h"

#if defined(_WIN32)
#include <cstdio>
#include <random>
#else
#include <stdlib.h>
#endif

namespace lumora {
namespace fs = std::filesystem;

namespace {

fs::path make_unique_folder(const fs::path& parent, std::string_view prefix) {
#if defined(_WIN32)
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Sixteen hex digits of a 64-bit number and the closing null.
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        const fs::path candidate = parent / (std::string(prefix) + suffix);
        std::error_code ec;
        // False without an error means the folder already exists, so another name is tried; a real
        // error ends the search at once.
        if (fs::create_directory(candidate, ec)) return candidate;
        if (ec) throw Failure("Could not create a temporary folder: " + ec.message());
    }
    throw Failure("Could not create a temporary folder: no free name was found.");
#else
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).native();
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw Failure("Could not create a temporary folder in " + path_shown(parent) + ": " +
                      std::strerror(errno));
    }
    return fs::path(buffer.data());
#endif
}

}  // namespace

TemporaryFolder::TemporaryFolder(std::string_view prefix) {
    std::error_code ec;
    const fs::path parent = fs::temp_directory_path(ec);
    if (ec) throw Failure("Could not find the system's temporary folder: " + ec.message());
    path_ = make_unique_folder(parent, prefix);
}

TemporaryFolder::~TemporaryFolder() {
    if (removed_) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void TemporaryFolder::remove() {
    if (removed_) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
    if (ec) {
        throw Failure("Could not remove the temporary folder " + path_shown(path_) + ": " +
                      ec.message());
    }
    // Set only after success, so a failed removal can be tried again, at the latest by the
    // destructor.
    removed_ = true;
}

}  // namespace lumora
