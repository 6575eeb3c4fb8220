// The speed limit of a run against the local service: every photo byte that reaches the service
// keeps to it, on a clock that only the run's sleeps move; the status line shows the rate while
// the first photos are still under way, and the limit.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/net/send_pace.h"
#include "core/net/service.h"
#include "core/upload/progress_lines.h"
#include "core/upload/upload_folder.h"
#include "integration/upload/upload_run_fixture.h"

namespace lumora {
namespace {

using ::testing::HasSubstr;
using testing::validation_with;
using SpeedCap = testing::UploadRunTest;

constexpr double MB = 1048576.0;
constexpr int PHOTOS = 5;

class SpeedCapRun : public SpeedCap {
  protected:
    // A card folder of its own, so that each run sends new names.
    std::filesystem::path card(const std::string& name, long long photo_bytes = 400 * 1024) {
        const std::filesystem::path card = folder / name;
        for (int i = 0; i < PHOTOS; ++i) {
            testing::write_file(card / (name + "_" + std::to_string(100 + i) + ".jpg"),
                                testing::make_noise_jpeg_of_at_least(photo_bytes));
        }
        return card;
    }
    // The bytes of photo files the service took.
    long long bytes_received() const {
        long long bytes = 0;
        for (const auto& entry : server.requests(UPLOAD_FILE_PATH)) {
            bytes += entry["bytes"].get<long long>();
        }
        return bytes;
    }
};

TEST_F(SpeedCapRun, AllWorkersTogetherKeepToTheSettingsLimit) {
    for (const double limit_mb : {1.0, 2.0, 5.0}) {
        const std::filesystem::path photos =
            card("CAP" + std::to_string(static_cast<int>(limit_mb)));
        server.clear_requests();
        const double start = time.now();
        UploadRunRequest run = request(validation_with("original"), 3);
        run.settings.upload_speed_limit_mb = limit_mb;
        run.ledger = nullptr;
        const UploadSummary summary = upload_folder(photos, run);
        ASSERT_EQ(summary.uploaded, PHOTOS) << limit_mb;
        const double rate = static_cast<double>(bytes_received()) / (time.now() - start);
        EXPECT_GT(rate, limit_mb * MB * 0.9) << limit_mb;
        EXPECT_LT(rate, limit_mb * MB * 1.1) << limit_mb;
    }
}

TEST_F(SpeedCapRun, StatusShowsTheRateBeforeAnyPhotoIsDoneAndTheLimitAsChanged) {
    UploadRunRequest run = request(validation_with("original"), 2);
    run.pace = std::make_shared<SendPace>(MB, time.clock(), time.sleep());
    std::shared_ptr<SendPace> pace = run.pace;
    on_record = [pace](const ProgressRecord& record) {
        // The window's control moves while the run goes on.
        if (record.figures.counts.done >= 2) pace->set_limit(2 * MB);
    };
    // The rate is told about a second after the first bytes; a photo that takes 1.5 s at the
    // limit is still under way then, even when it goes out alone (the other connection still
    // waiting for its first prepared photo).
    ASSERT_EQ(upload_folder(card("LIVE", static_cast<long long>(1.5 * MB)), run).uploaded, PHOTOS);

    std::lock_guard lock(records_mutex);
    bool rate_before_first_photo = false;
    bool capped_at_2 = false;
    for (const ProgressRecord& record : records) {
        if (record.figures.phase != RunPhase::Sending || record.figures.paused) continue;
        const std::string line = format_status_line(record.figures);
        if (record.figures.counts.done == 0 && record.figures.rate.bytes_per_second) {
            rate_before_first_photo = true;
            EXPECT_NEAR(*record.figures.rate.bytes_per_second, MB, MB * 0.1) << line;
            // Time left once every photo is prepared and so the bytes left are known.
            if (record.figures.bytes_to_send) {
                EXPECT_THAT(line, HasSubstr(" MB/s · about ")) << line;
            }
            EXPECT_THAT(line, HasSubstr(" · capped at 1 MB/s")) << line;
        }
        if (line.find("capped at 2 MB/s") != std::string::npos) capped_at_2 = true;
    }
    EXPECT_TRUE(rate_before_first_photo);
    EXPECT_TRUE(capped_at_2);
}

}  // namespace
}  // namespace lumora
