#include "devserver/uploads.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "devserver/store.h"

namespace fs = std::filesystem;

namespace lumora::devserver {

namespace {
const char* const INCOMING = ".incoming";
}

Uploads::Uploads(fs::path data_dir) : data_dir_(std::move(data_dir)) {
    fs::create_directories(data_dir_ / INCOMING);
}

fs::path Uploads::folder(const std::string& event_code, const std::string& email) const {
    return data_dir_ / event_code / normalise_email(email);
}

void Uploads::save(const std::string& event_code, const std::string& email, const std::string& name,
                   std::string_view bytes) {
    fs::path target_folder = folder(event_code, email);
    fs::path aside;
    {
        std::lock_guard lock(mutex_);
        aside = data_dir_ / INCOMING / ("upload-" + std::to_string(++counter_) + ".part");
    }
    std::error_code error;
    fs::create_directories(target_folder, error);
    if (error)
        throw std::runtime_error("cannot create " + target_folder.string() + ": " +
                                 error.message());
    {
        std::ofstream out(aside, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            fs::remove(aside, error);
            throw std::runtime_error("cannot write the uploaded file");
        }
    }
    fs::rename(aside, target_folder / name, error);
    if (error) {
        std::error_code ignored;
        fs::remove(aside, ignored);
        throw std::runtime_error("cannot store the uploaded file: " + error.message());
    }
}

std::vector<std::string> Uploads::names(const std::string& event_code,
                                        const std::string& email) const {
    std::vector<std::string> result;
    std::string folder_email = normalise_email(email);
    if (!is_event_code(event_code) || folder_email.empty() || folder_email == "." ||
        folder_email == ".." || folder_email.find_first_of("/\\") != std::string::npos) {
        return result;
    }
    std::error_code error;
    for (fs::directory_iterator it(folder(event_code, email), error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file(error)) result.push_back(it->path().filename().string());
    }
    std::sort(result.begin(), result.end());
    return result;
}

std::optional<std::string> upload_base_name(const std::string& sent_name) {
    auto slash = sent_name.find_last_of("/\\");
    std::string name = slash == std::string::npos ? sent_name : sent_name.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return std::nullopt;
    if (std::any_of(name.begin(), name.end(),
                    [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
        return std::nullopt;
    }
    return name;
}

}  // namespace lumora::devserver
