#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "devserver/store.h"

namespace lumora::devserver {

// Google Drive, played by a local folder. A Drive folder link
//   https://drive.google.com/drive/folders/<name>   (also .../drive/u/0/folders/<name>?usp=...)
// names the subfolder <name> of the root. File ids are opaque to clients; each names one file
// below the root, and nothing outside the root can be named.
class DriveFolder {
  public:
    explicit DriveFolder(std::filesystem::path root);  // empty root = no folders at all

    struct ScanResult {
        std::optional<Refusal> refusal;
        std::string folder_name;
        nlohmann::json images = nlohmann::json::array();  // {file_id, name, relative_path, size}
    };
    ScanResult scan(const std::string& folder_url) const;

    struct FileResult {
        std::optional<Refusal> refusal;
        std::filesystem::path path;
    };
    FileResult find_file(const std::string& file_id) const;

  private:
    std::filesystem::path root_;  // canonical, or empty
};

// The folder name of a Drive folder link, or none when the text is not such a link.
std::optional<std::string> drive_folder_name(const std::string& folder_url);

std::string file_id_for(const std::string& relative_path);
bool is_image_name(const std::filesystem::path& name);

}  // namespace lumora::devserver
