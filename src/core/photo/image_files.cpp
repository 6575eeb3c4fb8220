#include "core/photo/image_files.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "core/common/ascii_case.h"
#include "core/common/errors.h"

namespace lumora {
namespace {

// Path order, one component at a time; Windows file names ignore letter case.
bool path_before(const std::filesystem::path& a, const std::filesystem::path& b) {
#ifdef _WIN32
    auto key = [](const std::filesystem::path& path) {
        std::vector<std::wstring> parts;
        for (const auto& part : path) {
            std::wstring text = part.wstring();
            for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
            parts.push_back(text);
        }
        return parts;
    };
    return key(a) < key(b);
#else
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const std::filesystem::path& x, const std::filesystem::path& y) {
            return x.native() < y.native();
        });
#endif
}

}  // namespace

bool is_image_file_name(const std::filesystem::path& name) {
    const std::string extension = ascii_lower(name.extension().string());
    return std::find(IMAGE_EXTENSIONS.begin(), IMAGE_EXTENSIONS.end(), extension) !=
           IMAGE_EXTENSIONS.end();
}

std::vector<std::filesystem::path> collect_image_files(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied,
                                          error);
    if (error) {
        throw Failure("Cannot read the folder " + folder.string() + ": " + error.message());
    }
    for (auto end = fs::recursive_directory_iterator(); walk != end; walk.increment(error)) {
        if (error) {
            throw Failure("Cannot read the folder " + folder.string() + ": " + error.message());
        }
        std::error_code kind_error;
        if (walk->is_regular_file(kind_error) && is_image_file_name(walk->path())) {
            files.push_back(walk->path());
        }
    }
    std::sort(files.begin(), files.end(), path_before);
    return files;
}

}  // namespace lumora
