/*
 * Turns a Drive folder link into a list of the images below a local root, and a file id from that
 * list back into a path on disk. A scan takes the folder name from the link, walks that subfolder
 * and gives each image an id that is its path below the root written in hex. Looking up a file
 * decodes the id again, so no table of issued ids is kept and an id works for as long as the file
 * stays in place. Both directions resolve symbolic links first and then compare the result with
 * the canonical root.
 */
#include "devserver/drive.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <system_error>

#include <httplib.h>

namespace fs = std::filesystem;

namespace lumora::devserver {

namespace {

const char* const HEX = "0123456789abcdef";

// Accepts only the lower-case digits that file_id_for writes. "2f" gives 2 * 16 + 15 = 47, the "/"
// character. Empty text decodes to an empty string, which find_file then refuses as a path.
std::optional<std::string> decode_hex(const std::string& text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const char* hi = std::strchr(HEX, text[i]);
        const char* lo = std::strchr(HEX, text[i + 1]);
        // strchr also finds the zero that ends HEX, so without the first two tests a zero byte in
        // the text would count as a digit worth 16.
        if (!text[i] || !text[i + 1] || !hi || !lo) return std::nullopt;
        bytes.push_back(static_cast<char>((hi - HEX) * 16 + (lo - HEX)));
    }
    return bytes;
}

// Compares whole components, so /data/drive2 is not within /data/drive, as a plain prefix test
// would have it. The root itself does not count as within. Both paths must be canonical, because
// ".." is not resolved here.
bool is_within(const fs::path& path, const fs::path& root) {
    auto [root_end, path_it] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return root_end == root.end() && path_it != path.end();
}

// A relative path of plain components: nothing absolute, no "." or "..", no empty parts.
bool is_plain_relative(const std::string& text) {
    if (text.empty() || text.front() == '/' || text.find('\\') != std::string::npos ||
        text.find('\0') != std::string::npos) {
        return false;
    }
    std::size_t start = 0;
    // The <= lets a trailing slash produce one last empty part: for "a/" start becomes 2, the size
    // of the text, and the part read there is "", so the text is refused.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

// Without the cast, a byte above 127 could reach isspace as a negative number, which is undefined.
bool is_space(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Drops prefix from the front of text when text begins with it.
bool consume(std::string_view& text, std::string_view prefix) {
    if (text.substr(0, prefix.size()) != prefix) return false;
    text.remove_prefix(prefix.size());
    return true;
}

}  // namespace

// Two hex digits for each byte, so "a/b" becomes "dev-612f62". Taking the bytes as unsigned keeps
// the table index in 0..15 for non-ASCII names too.
std::string file_id_for(const std::string& relative_path) {
    std::string id = "dev-";
    for (unsigned char c : relative_path) {
        id.push_back(HEX[c >> 4]);
        id.push_back(HEX[c & 15]);
    }
    return id;
}

// Goes by the extension alone, in any letter case; the content is not opened. A file named just
// ".jpg" has no extension in std::filesystem terms and does not match.
bool is_image_name(const fs::path& name) {
    std::string ext = name.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const char* const IMAGE_EXTENSIONS[] = {".bmp", ".gif",  ".jpg",  ".jpeg", ".png",
                                                   ".tif", ".tiff", ".heic", ".webp"};
    return std::find(std::begin(IMAGE_EXTENSIONS), std::end(IMAGE_EXTENSIONS), ext) !=
           std::end(IMAGE_EXTENSIONS);
}

// Eats the link from left to right, and the first part that does not fit ends it with none. A link
// that goes on with "u/0/folders/Gala%202?usp=x" loses "u/", then "0/", then "folders/", and
// "Gala%202" decodes to "Gala 2".
std::optional<std::string> drive_folder_name(const std::string& folder_url) {
    // Read by hand: a regular expression here recursed once per character and overflowed the
    // stack on a long link.
    std::string_view rest = folder_url;
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
    if (!consume(rest, "https://drive.google.com/drive/")) return std::nullopt;
    if (consume(rest, "u/")) {
        // 0 means that no digit follows "u/", and npos that nothing follows the digits; both are
        // refused.
        const std::size_t digits = rest.find_first_not_of("0123456789");
        if (digits == 0 || digits == std::string_view::npos || rest[digits] != '/') {
            return std::nullopt;
        }
        rest.remove_prefix(digits + 1);
    }
    if (!consume(rest, "folders/")) return std::nullopt;
    // find_first_of gives npos when the name runs to the end of the link; min turns that into the
    // remaining length.
    const std::size_t name_end = std::min(rest.find_first_of("/?#"), rest.size());
    if (name_end == 0) return std::nullopt;
    const std::string encoded(rest.substr(0, name_end));
    rest.remove_prefix(name_end);

    // Then an optional "/", an optional query or fragment up to the line's end, and white space.
    consume(rest, "/");
    if (!rest.empty() && (rest.front() == '?' || rest.front() == '#')) {
        rest.remove_prefix(std::min(rest.find_first_of("\r\n"), rest.size()));
    }
    if (!std::all_of(rest.begin(), rest.end(), is_space)) return std::nullopt;

    // Decoded only after the name was cut out, so an encoded slash cannot end the name early; it
    // shows up here as a real slash and is refused below. The false keeps "+" as a plus sign.
    std::string name = httplib::detail::decode_url(encoded, false);
    // The explicit length 3 keeps the zero byte in the set, where a plain C string would end
    // before it.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
        return std::nullopt;
    }
    return name;
}

DriveFolder::DriveFolder(fs::path root) {
    // With root_ left empty, scan refuses every valid link with 403 and find_file every id with
    // 400.
    if (root.empty()) return;
    root_ = fs::canonical(root);  // fails when the root is missing: a start-up error
}

DriveFolder::ScanResult DriveFolder::scan(const std::string& folder_url) const {
    ScanResult result;
    auto name = drive_folder_name(folder_url);
    if (!name) {
        result.refusal = Refusal{
            400,
            "Invalid Google Drive folder link. Use https://drive.google.com/drive/folders/<id>"};
        return result;
    }
    std::error_code error;
    fs::path folder = root_.empty() ? fs::path() : fs::canonical(root_ / *name, error);
    // A missing root, a missing folder and a folder that links out of the root all get the same
    // answer, so the client cannot tell them apart.
    if (root_.empty() || error || !is_within(folder, root_) || !fs::is_directory(folder, error)) {
        result.refusal =
            Refusal{403, "Google Drive folder not found, or not shared with the service account"};
        return result;
    }
    result.folder_name = *name;

    std::vector<std::pair<std::string, std::uintmax_t>> found;
    for (fs::recursive_directory_iterator
             it(folder, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
        // Kept apart from the walk's own error code: trouble with one entry only skips that entry,
        // while an error in the walk ends the loop.
        std::error_code entry_error;
        if (!it->is_regular_file(entry_error) || !is_image_name(it->path().filename())) continue;
        fs::path real = fs::canonical(it->path(), entry_error);
        if (entry_error || !is_within(real, root_)) continue;  // a link that leaves the root
        std::uintmax_t size = fs::file_size(real, entry_error);
        if (entry_error) continue;
        // Records the path as found in the folder, not the resolved one, so a linked image keeps
        // its own name while its size is that of the target.
        found.emplace_back(it->path().lexically_relative(folder).generic_string(), size);
    }
    // Directory order is unspecified; sorting gives the same list for the same files.
    std::sort(found.begin(), found.end());
    for (const auto& [relative, size] : found) {
        // The id needs the folder name in front because find_file starts from the root: "a.jpg" in
        // folder "gala" is encoded as "gala/a.jpg".
        std::string in_root = (fs::path(*name) / relative).generic_string();
        result.images.push_back({{"file_id", file_id_for(in_root)},
                                 {"name", fs::path(relative).filename().string()},
                                 {"relative_path", relative},
                                 {"size", size}});
    }
    return result;
}

DriveFolder::FileResult DriveFolder::find_file(const std::string& file_id) const {
    FileResult result;
    std::optional<std::string> relative;
    if (file_id.rfind("dev-", 0) == 0) relative = decode_hex(file_id.substr(4));
    // Refuses absolute paths and ".." before the disk is touched.
    if (!relative || !is_plain_relative(*relative) || root_.empty()) {
        result.refusal = Refusal{400, "Unknown Google Drive file id"};
        return result;
    }
    std::error_code error;
    fs::path real = fs::canonical(root_ / *relative, error);
    if (error || !fs::is_regular_file(real, error)) {
        result.refusal = Refusal{400, "Unknown Google Drive file id"};
        return result;
    }
    // Looks at the resolved file, because a link with an image name may lead to something else or
    // out of the root.
    if (!is_within(real, root_) || !is_image_name(real.filename())) {
        result.refusal = Refusal{403, "That file is not in a shared Google Drive folder"};
        return result;
    }
    result.path = real;
    return result;
}

}  // namespace lumora::devserver
