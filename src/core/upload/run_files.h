#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// One photo of a run and how the run shows it.
struct RunFile {
    std::filesystem::path path;
    std::string display_name;
};

// The photos of a run in one store: every photo's path and the name the run shows it by, as
// text in two buffers, so that a listing of 100,000 photos holds no path object per photo.
// A photo's path is made when it is asked for.
class RunFiles {
  public:
    RunFiles() = default;
    explicit RunFiles(const std::vector<RunFile>& files);

    // Room for `files` photos whose paths and names take `text_bytes` together.
    void reserve(std::size_t files, std::size_t text_bytes);
    void push_back(const std::filesystem::path& path, std::string_view display_name);
    void push_back(const RunFile& file) { push_back(file.path, file.display_name); }
    void append(const RunFiles& more);

    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::filesystem::path path(std::size_t i) const;
    std::string display_name(std::size_t i) const;
    RunFile at(std::size_t i) const { return {path(i), display_name(i)}; }

  private:
    struct Ends {
        std::uint64_t path = 0;  // in paths_
        std::uint64_t name = 0;  // in names_
    };
    std::size_t path_begin(std::size_t i) const { return i == 0 ? 0 : ends_[i - 1].path; }
    std::size_t name_begin(std::size_t i) const { return i == 0 ? 0 : ends_[i - 1].name; }

    std::filesystem::path::string_type paths_;  // the system's own text of each path
    std::string names_;
    std::vector<Ends> ends_;
};

}  // namespace lumora
