/*
 * Lays paths and names end to end in two strings and notes where both stand after each photo.
 * Photo i begins where photo i - 1 ends: names "a.jpg" and "bc.jpg" leave ends 5 and 11, so name 1
 * is the 6 characters from 5. Callers must keep i below size().
 */
#include "core/upload/run_files.h"

namespace lumora {

RunFiles::RunFiles(const std::vector<RunFile>& files) {
    for (const RunFile& file : files) push_back(file);
}

void RunFiles::reserve(std::size_t files, std::size_t text_bytes) {
    ends_.reserve(files);
    paths_.reserve(text_bytes);
    names_.reserve(text_bytes / 2);
}

void RunFiles::push_back(const std::filesystem::path& path, std::string_view display_name) {
    paths_ += path.native();
    names_ += display_name;
    ends_.push_back({paths_.size(), names_.size()});
}

void RunFiles::append(const RunFiles& more) {
    ends_.reserve(ends_.size() + more.size());
    for (std::size_t i = 0; i < more.size(); ++i) {
        paths_.append(more.paths_, more.path_begin(i), more.ends_[i].path - more.path_begin(i));
        names_.append(more.names_, more.name_begin(i), more.ends_[i].name - more.name_begin(i));
        // The ends in `more` count from its own buffers, so they are taken anew from this store's
        // sizes.
        ends_.push_back({paths_.size(), names_.size()});
    }
}

std::filesystem::path RunFiles::path(std::size_t i) const {
    const std::size_t begin = path_begin(i);
    return std::filesystem::path(paths_.substr(begin, ends_[i].path - begin));
}

std::string RunFiles::display_name(std::size_t i) const {
    const std::size_t begin = name_begin(i);
    return names_.substr(begin, ends_[i].name - begin);
}

}  // namespace lumora
