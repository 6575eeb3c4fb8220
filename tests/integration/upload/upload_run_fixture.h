#pragma once

// A run against the local service on a clock that only the run's sleeps move, with its records
// and log lines kept.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/net/service.h"
#include "core/upload/progress_lines.h"
#include "core/upload/upload_folder.h"
#include "core/upload/upload_ledger.h"
#include "support/devserver_fixture.h"
#include "support/fake_time.h"
#include "support/sample_images.h"
#include "support/temp_folder.h"
#include "support/upload_recorders.h"

namespace lumora::testing {

namespace fs = std::filesystem;

inline const std::string EVENT = "12345678";
inline const std::string EMAIL = "ph@example.com";
inline const std::string SEP(1, fs::path::preferred_separator);
inline const std::string LOST_PREFIX = "Connection lost — ";
inline const std::string BACK_LINE = "Connection back — carrying on with the upload.";

inline Json validation_with(const std::string& quality,
                            const std::vector<std::string>& uploaded = {}) {
    return {{"event_name", "Test Event"},
            {"photographer_name", "Pat Photographer"},
            {"photo_quality", quality},
            {"uploaded_filenames", uploaded}};
}

class UploadRunTest : public ::testing::Test {
  protected:
    UploadRunRequest request(const Json& validation, long long workers = 2) {
        UploadRunRequest result;
        result.assignment = read_assignment(validation, EVENT, EMAIL);
        result.progress = [this](const ProgressRecord& record) {
            std::function<void(const ProgressRecord&)> hook;
            {
                std::lock_guard lock(records_mutex);
                records.push_back(record);
                hook = on_record;  // a test may change it while the run goes on
            }
            if (hook) hook(record);
            progress_lines_to(lines.callback())(record);
        };
        result.cancel_check = [this] { return cancel.load(); };
        result.settings = server.settings();
        result.settings.upload_workers = workers;
        result.settings.upload_retries = 0;
        result.sleep = time.sleep();
        result.clock = time.clock();
        result.ledger = ledger;
        return result;
    }
    void add_photos(int count) {
        for (int i = 0; i < count; ++i) {
            write_file(folder / ("IMG_" + std::to_string(100 + i) + ".jpg"), make_jpeg(64, 48));
        }
    }
    std::vector<std::string> all_names(int count) const {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) names.push_back("IMG_" + std::to_string(100 + i) + ".jpg");
        return names;
    }
    // Each of the first `count` photos of add_photos once (as the service should keep them).
    std::map<std::string, int> once_each(int count) const {
        std::map<std::string, int> once;
        for (const std::string& name : all_names(count)) once[name] = 1;
        return once;
    }
    // The local service as new for the next case of a table: no requests, faults, stores or
    // lines kept.
    void fresh_service() {
        server.clear_requests();
        server.reset_faults();
        lines.clear();
        fs::remove_all(server.data_dir() / EVENT);
        fs::remove(server.data_dir() / "stored-uploads.log");
    }
    std::map<std::string, int> sent_counts() const {
        std::map<std::string, int> counts;
        for (const auto& entry : server.requests(UPLOAD_FILE_PATH)) {
            ++counts[entry["file_name"].get<std::string>()];
        }
        return counts;
    }

    DevServer server;
    TempFolder folder;
    // Kept apart from the photo folder, so the ledger's file never lies among the files being
    // uploaded.
    TempFolder ledger_folder;
    // Must stay declared after ledger_folder, whose path it needs; members are destroyed in
    // reverse order, so this reference is also dropped before the folder.
    std::shared_ptr<UploadLedger> ledger =
        std::make_shared<UploadLedger>(ledger_folder / "upload_ledger.sqlite3");
    LineRecorder lines;
    FakeTime time;
    std::atomic<bool> cancel{false};
    std::mutex records_mutex;
    std::vector<ProgressRecord> records;
    std::function<void(const ProgressRecord&)> on_record;  // changed under records_mutex once a
                                                           // run has started
};

}  // namespace lumora::testing
