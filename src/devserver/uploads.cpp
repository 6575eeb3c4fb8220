/*
 * Keeps uploaded photos on disk in two steps: spool_path hands out a path under the .incoming
 * folder for the arriving bytes, and save moves the finished file into the folder for its event
 * code and normalised email. A save also notes the time in memory and appends a line to the
 * journal. names reads the disk, while names_stored joins that listing with the remembered times;
 * mutex_ guards the counter, the times and the journal writes.
 */
#include "devserver/uploads.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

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

fs::path Uploads::spool_path() {
    std::lock_guard lock(mutex_);
    return data_dir_ / INCOMING / ("upload-" + std::to_string(++counter_) + ".part");
}

void Uploads::save(const std::string& event_code, const std::string& email, const std::string& name,
                   const fs::path& spooled) {
    fs::path target_folder = folder(event_code, email);
    std::error_code error;
    fs::create_directories(target_folder, error);
    if (error) {
        throw std::runtime_error("cannot create " + target_folder.string() + ": " +
                                 error.message());
    }
    // Both paths lie under data_dir_, so a plain rename does. It never copies, and would fail if
    // the two were on different file systems.
    fs::rename(spooled, target_folder / name, error);
    if (error) throw std::runtime_error("cannot store the uploaded file: " + error.message());
    std::lock_guard lock(mutex_);
    stored_at_[target_folder / name] = std::chrono::steady_clock::now();
    std::ofstream journal(data_dir_ / STORED_JOURNAL, std::ios::binary | std::ios::app);
    journal << event_code << '\t' << normalise_email(email) << '\t' << name << '\n';
}

std::vector<std::string> Uploads::names(const std::string& event_code,
                                        const std::string& email) const {
    std::vector<std::string> result;
    std::string folder_email = normalise_email(email);
    // An email of ".." would list data_dir_ itself, so input like this gets an empty list, the
    // same answer as a folder that does not exist.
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

std::vector<std::pair<std::string, std::optional<std::chrono::steady_clock::time_point>>>
Uploads::names_stored(const std::string& event_code, const std::string& email) const {
    std::vector<std::pair<std::string, std::optional<std::chrono::steady_clock::time_point>>>
        result;
    const fs::path stored_in = folder(event_code, email);
    std::lock_guard lock(mutex_);
    // names takes no lock of its own, which lets it run while the non-recursive mutex_ is held
    // here.
    for (std::string& name : names(event_code, email)) {
        // The lookup has to come before the move below takes the text out of name.
        const auto found = stored_at_.find(stored_in / name);
        result.emplace_back(std::move(name), found == stored_at_.end()
                                                 ? std::nullopt
                                                 : std::optional(found->second));
    }
    return result;
}

std::optional<std::string> upload_base_name(const std::string& sent_name) {
    auto slash = sent_name.find_last_of("/\\");
    // "C:\pics\a.jpg" gives "a.jpg"; "day1/" gives "", which the next check refuses.
    std::string name = slash == std::string::npos ? sent_name : sent_name.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return std::nullopt;
    // With a signed char the bytes of non-ASCII UTF-8 letters would be negative, hence below 0x20,
    // and refused as control characters.
    if (std::any_of(name.begin(), name.end(),
                    [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
        return std::nullopt;
    }
    // Names travel back in JSON answers, which hold UTF-8 only.
    try {
        (void)nlohmann::json(name).dump();
    } catch (const nlohmann::json::type_error&) {
        // dump throws this type_error when the string is not valid UTF-8.
        return std::nullopt;
    }
    return name;
}

}  // namespace lumora::devserver
