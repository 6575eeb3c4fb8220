#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "core/net/assignment.h"
#include "core/watch/folder_watch.h"
#include "support/fake_time.h"
#include "support/fake_upload_service.h"
#include "support/sample_images.h"
#include "support/temp_folder.h"

namespace lumora {
namespace {

// The watch goes on with its looks while a photo it handed over is being sent: the send here
// is held until the watch has turned twice more (or, bounded, gives up, which fails the test).
TEST(WatchHandOver, TheWatchLooksOnWhileAPhotoIsBeingSent) {
    testing::TempFolder folder;
    testing::write_file(folder / "a.jpg", testing::make_jpeg(64, 48));
    testing::FakeTime time;
    std::atomic<bool> cancel{false};
    auto service = std::make_shared<testing::FakeUploadService>();

    std::mutex mutex;
    std::condition_variable turned;
    bool sending = false;
    int turns_while_sending = 0;
    bool looked_on = false;
    service->on_send([&](const std::string&) {
        std::unique_lock lock(mutex);
        sending = true;
        looked_on = turned.wait_for(lock, std::chrono::seconds(10),
                                    [&] { return turns_while_sending >= 2; });
        sending = false;
    });

    UploadRunRequest request;
    request.assignment = testing::original_size_assignment();
    request.settings.upload_workers = 1;
    request.service = service;
    request.sleep = time.sleep();
    request.clock = time.clock();
    request.cancel_check = [&] { return cancel.load(); };
    request.progress = [&](const ProgressRecord& record) {
        if (!is_event<progress::Status>(record.event)) return;
        std::lock_guard lock(mutex);
        if (sending) ++turns_while_sending;
        turned.notify_all();
    };
    // Once the photo is stored, the watch is done after a few looks at rest.
    time.on_sleep = [&](double) {
        if (!service->stored().empty() && time.now() > 1100) cancel = true;
    };
    WatchOptions options;
    options.file_events = {};
    options.cancel_poll_seconds = 0.05;

    const UploadSummary summary = watch_folder(folder.path(), request, options);

    EXPECT_TRUE(looked_on);
    EXPECT_EQ(summary.uploaded, 1);
    EXPECT_EQ(service->sends().size(), 1u);
}

}  // namespace
}  // namespace lumora
