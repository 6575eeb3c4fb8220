/*
 * Replaces a file by writing a sibling and renaming it over the target. The sibling shares the
 * folder, so the rename stays within one file system.
 */
#include "core/common/file_replace.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include "core/common/errors.h"
#include "core/common/path_text.h"

namespace lumora {

void replace_file_contents(const std::filesystem::path& file, std::string_view bytes) {
    namespace fs = std::filesystem;
    fs::path temporary = file;
    temporary += ".tmp";
    // The reason is already a string when this runs, so the removal cannot disturb the errno it
    // came from.
    auto fail = [&](const std::string& reason) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw Failure(reason + ": '" + path_shown(file) + "'");
    };
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out) out.write(bytes.data(), std::streamsize(bytes.size()));
        // Brings out write errors such as a full disk before the old file is replaced.
        if (out) out.flush();
        if (!out) fail(std::strerror(errno));
    }
    // The stream was closed by the end of its scope; Windows would refuse to rename a file still
    // open.
    std::error_code ec;
    fs::rename(temporary, file, ec);
    if (ec) fail(ec.message());
}

}  // namespace lumora
