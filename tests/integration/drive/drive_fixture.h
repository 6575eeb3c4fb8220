#pragma once

// A Drive import against the local service: a Drive root with a folder "Event", a private
// TMPDIR (so a left-over "lumo-drive-..." folder shows), progress lines collected, the cancel
// flag and the back-off waits under the test's control.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/net/service.h"
#include "core/upload/drive_import.h"
#include "core/upload/progress_lines.h"
#include "core/upload/upload_folder.h"
#include "support/devserver_fixture.h"
#include "support/sample_images.h"
#include "support/temp_folder.h"

namespace lumora::testing {

inline constexpr const char* EVENT_CODE = "12345678";
inline constexpr const char* EMAIL = "ph@example.com";
inline constexpr const char* FOLDER_URL = "https://drive.google.com/drive/folders/Event";
inline constexpr const char* DRIVE_FILE = "/api/photographer/drive/file";
inline constexpr const char* UPLOAD_FILE = "/api/photographer/upload-file-fast";

class DriveImportTest : public ::testing::Test {
  protected:
    // options() is a member call inside the initializer list. It works because it reads only
    // drive_root_, which is declared before server_ and so already built.
    DriveImportTest() : server_(options()) {
        // The value is copied into a string because setenv may invalidate the pointer from getenv.
        // An empty optional means that TMPDIR was not set, so the destructor removes it instead of
        // setting it to "".
        if (const char* old = std::getenv("TMPDIR")) saved_tmpdir_ = old;
        setenv("TMPDIR", tmpdir_.path().c_str(), 1);
    }
    ~DriveImportTest() override {
        if (saved_tmpdir_) {
            setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

    DevServerOptions options() {
        DevServerOptions result;
        result.drive_root = drive_root_.path();
        std::filesystem::create_directories(drive_root_ / "Event");
        return result;
    }

    // A small real JPEG below the shared folder; the width tells files apart.
    std::string add_photo(const std::string& relative, int width = 64) {
        std::string bytes = make_jpeg(width, 48);
        lumora::testing::write_file(drive_root_ / "Event" / relative, bytes);
        return bytes;
    }

    // The record that the service lists for a file below the shared folder.
    static Json record(const std::string& relative, Json size = nullptr) {
        Json result = {{"file_id", file_id("Event/" + relative)},
                       {"name", std::filesystem::path(relative).filename().string()},
                       {"relative_path", relative}};
        if (!size.is_null()) result["size"] = size;
        return result;
    }
    // The local service's file ids: "dev-" and the hex of the path below the Drive root.
    static std::string file_id(const std::string& path_in_root) {
        static const char* HEX = "0123456789abcdef";
        std::string id = "dev-";
        // "Event" becomes "dev-4576656e74": 'E' is 0x45, which gives '4' and then '5'. The
        // unsigned char keeps bytes above 127 from giving a negative index.
        for (unsigned char c : path_in_root) {
            id.push_back(HEX[c >> 4]);
            id.push_back(HEX[c & 15]);
        }
        return id;
    }

    // Asks the server each time, so every call adds a request to its log. Tests that count
    // requests have to allow for this or clear the log afterwards.
    Assignment assignment() { return validate_upload(server_.settings(), EVENT_CODE, EMAIL); }

    // The callbacks hold a pointer to the fixture, so the request must not outlive it. Tests
    // change the returned copy before they pass it to import().
    UploadRunRequest request() {
        UploadRunRequest result;
        result.assignment = assignment();
        result.progress = progress_lines_to([this](const std::string& line) {
            {
                std::lock_guard lock(mutex_);
                lines_.push_back(line);
            }
            // Called after the lock is released, so that on_line may itself call lines() or
            // saw_line(). With the mutex still held, that would deadlock.
            if (on_line) on_line(line);
        });
        result.cancel_check = [this] { return cancel.load(); };
        result.settings = server_.settings();
        // Only records the wait and returns at once, so back-off costs the tests no time.
        result.sleep = [this](double seconds) {
            std::lock_guard lock(mutex_);
            waits_.push_back(seconds);
        };
        return result;
    }

    std::vector<DriveRecord> scan() {
        return scan_drive_folder(server_.settings(), EVENT_CODE, EMAIL, FOLDER_URL).images;
    }

    UploadSummary import(const std::vector<DriveRecord>& records, UploadRunRequest run,
                         const DownloadLimits& limits = {}) {
        return upload_drive_images(records, "Event", run, limits);
    }
    UploadSummary import(const std::vector<DriveRecord>& records) {
        return import(records, request());
    }
    // Records as a scan answer lists them, read as the scan reads them.
    UploadSummary import(const Json& records, UploadRunRequest run) {
        return import(read_drive_records(records), std::move(run));
    }
    UploadSummary import(const Json& records) { return import(records, request()); }

    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<double> waits() {
        std::lock_guard lock(mutex_);
        return waits_;
    }
    bool saw_line(const std::string& line) {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    std::size_t lines_starting_with(const std::string& prefix) {
        std::size_t count = 0;
        // rfind with position 0 matches only at the start of the line, and the comparison adds 0
        // or 1.
        for (const auto& line : lines()) count += line.rfind(prefix, 0) == 0;
        return count;
    }

    // Whatever the import left in the system's temporary directory.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(tmpdir_.path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    std::vector<std::string> uploaded() const { return server_.uploaded_names(EVENT_CODE, EMAIL); }

    // The order of these members matters. Both folders exist before server_ is built, and server_
    // is destroyed before them.
    TempFolder tmpdir_{"lumora-tmpdir"};
    TempFolder drive_root_{"lumora-drive-root"};
    DevServer server_;
    std::optional<std::string> saved_tmpdir_;

    std::atomic<bool> cancel{false};
    std::function<void(const std::string&)> on_line;

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<double> waits_;
};

}  // namespace lumora::testing
