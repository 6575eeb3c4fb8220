/*
 * Finds the folders the program works with: its own, the user's data folder and the roots of its
 * shipped assets. The program folder follows from the kind of build and, in most cases, from the
 * executable's place. The data folder depends on the system, environment and home folder instead,
 * and asking for it creates it. Asset lookups try the roots in order and settle for the first
 * regular file.
 */
#include "core/startup/paths.h"

#include <cstdlib>
#include <system_error>

#include "core/common/errors.h"
#include "core/common/path_text.h"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#elif defined(_WIN32)
#include <windows.h>

#include "core/common/utf16_text.h"
#endif

namespace lumora {

OsKind current_os() {
#if defined(_WIN32)
    return OsKind::Windows;
#elif defined(__APPLE__)
    return OsKind::MacOS;
#else
    return OsKind::Other;
#endif
}

// The returned function holds no snapshot: each call reads the environment as it is then, and
// copies the value out.
EnvLookup process_env_lookup() {
    return [](const std::string& name) -> std::optional<std::string> {
#if defined(_WIN32)
        // The narrow environment is in the code page, which cannot hold every folder name
        // (a LOCALAPPDATA under "C:\Users\Jürgen" on a Japanese system): read it wide.
        const std::wstring wide_name = path_from_text(name).native();
        const wchar_t* value = _wgetenv(wide_name.c_str());
        if (!value) return std::nullopt;
        return utf8_from_utf16_lossy(reinterpret_cast<const char16_t*>(value));
#else
        const char* value = std::getenv(name.c_str());
        if (!value) return std::nullopt;
        return std::string(value);
#endif
    };
}

bool is_packaged_build() {
#ifdef LUMORA_PACKAGED
    return true;
#else
    return false;
#endif
}

fs::path get_executable_dir() {
    std::error_code ec;
#if defined(__linux__)
    // The kernel keeps this link pointing at the running binary, whatever the working directory or
    // the command used to start it.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) return fs::canonical(exe, ec).parent_path();
#elif defined(_WIN32)
    // The long-path limit, so that a program deep in a folder tree still finds itself.
    std::wstring buffer(32768, L'\0');
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // 0 means failure, and a length equal to the buffer size means the path was cut off. Only a
    // smaller length is a whole path.
    if (length > 0 && length < buffer.size()) {
        buffer.resize(length);
        return fs::path(buffer).parent_path();
    }
#elif defined(__APPLE__)
    char buffer[4096];
    uint32_t size = sizeof(buffer);
    // Not 0 when the path does not fit the buffer. The path may run through symbolic links, which
    // canonical resolves.
    if (_NSGetExecutablePath(buffer, &size) == 0) {
        return fs::canonical(fs::path(buffer), ec).parent_path();
    }
#endif
    // The last resort, for other systems and for a failed lookup above.
    return fs::current_path(ec);
}

fs::path get_app_dir() {
    std::error_code ec;
    if (is_packaged_build()) return get_executable_dir();
#ifdef LUMORA_SOURCE_ROOT
    // canonical needs the folder to exist. When the source tree is gone or has moved, the
    // compiled-in path is used unresolved.
    fs::path root = fs::canonical(fs::path(LUMORA_SOURCE_ROOT), ec);
    if (!ec) return root;
    return fs::absolute(fs::path(LUMORA_SOURCE_ROOT));
#else
    return get_executable_dir();
#endif
}

fs::path home_dir() {
    const auto env = process_env_lookup();
    if (current_os() == OsKind::Windows) {
        if (auto profile = env("USERPROFILE")) return path_from_text(*profile);
    }
    // Windows gets here too when USERPROFILE is not set.
    if (auto home = env("HOME")) return path_from_text(*home);
    std::error_code ec;
    return fs::current_path(ec);
}

// Picks the system's base folder and adds the program's own two levels: for OsKind::Other and the
// home "/home/u" this gives "/home/u/.local/share/Lumora/PhotographerUpload". env is asked only on
// Windows, where home serves as the fallback.
fs::path get_data_dir(OsKind os, const EnvLookup& env, const fs::path& home) {
    fs::path base;
    switch (os) {
        case OsKind::Windows:
            if (auto local = env("LOCALAPPDATA")) {
                base = path_from_text(*local);
            } else {
                base = home / "AppData" / "Local";
            }
            break;
        case OsKind::MacOS:
            base = home / "Library" / "Application Support";
            break;
        case OsKind::Other:
            base = home / ".local" / "share";
            break;
    }
    const fs::path folder = base / "Lumora" / "PhotographerUpload";
    std::error_code ec;
    fs::create_directories(folder, ec);
    // A folder that already exists is no error. The second test catches a file holding the name
    // when ec reports nothing, hence the reason spelled out below.
    if (ec || !fs::is_directory(folder)) {
        const std::string reason = ec ? ec.message() : "a file is in the way";
        throw Failure("Cannot create the data folder " + path_shown(folder) + ": " + reason);
    }
    return folder;
}

fs::path get_data_dir() {
    return get_data_dir(current_os(), process_env_lookup(), home_dir());
}

fs::path get_prefs_file() {
    return get_data_dir() / "upload_prefs.json";
}

std::vector<fs::path> asset_roots() {
    if (!is_packaged_build()) return {get_app_dir()};
    std::vector<fs::path> roots;
    if (current_os() == OsKind::MacOS) {
        // Inside an app bundle the resources sit in Contents/Resources beside Contents/MacOS.
        const fs::path resources = get_executable_dir().parent_path() / "Resources";
        std::error_code ec;
        if (fs::is_directory(resources, ec)) roots.push_back(resources);
    }
    // Comes after Resources, so a file present in both is taken from Resources.
    roots.push_back(get_app_dir());
    return roots;
}

std::optional<fs::path> find_asset(const std::vector<fs::path>& roots,
                                   const std::vector<std::string>& components) {
    for (const auto& root : roots) {
        fs::path candidate = root;
        // The components must be relative: "/=" with an absolute path would replace the root
        // instead of extending it.
        for (const auto& part : components) candidate /= part;
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path> get_asset_path(std::initializer_list<std::string> components) {
    return find_asset(asset_roots(), std::vector<std::string>(components));
}

std::string display_path(const fs::path& path) {
    // make_preferred changes the path in place, hence the copy.
    return path_shown(fs::path(path).make_preferred());  // backslashes on Windows
}

}  // namespace lumora
