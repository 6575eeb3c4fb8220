// The ways a venue's network fails that are outages all the same: a port that accepts and closes
// in the TLS handshake, a gateway that answers 502/503/504 to the health check too. Each holds
// the run as a lost connection, and every photo arrives once; a failure the health check does not
// share stays the photo's.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>

#include "core/upload/upload_folder.h"
#include "integration/upload/upload_run_fixture.h"

namespace lumora {
namespace {

using ::testing::HasSubstr;
using ::testing::SizeIs;

using testing::BACK_LINE;
using testing::LOST_PREFIX;
using testing::validation_with;
using UploadRun = testing::UploadRunTest;

std::map<std::string, int> once(const std::vector<std::string>& names) {
    std::map<std::string, int> counts;
    for (const std::string& name : names) counts[name] = 1;
    return counts;
}

// From the moment the run starts sending, the port closes every handshake: the senders find a
// lost connection, the run holds, and the health checks that fail the same way keep it held
// until the port serves again (after six cut handshakes).
TEST_F(UploadRun, APortThatClosesInTheHandshakeHoldsTheRunLikeARefusedOne) {
    const int count = 8;
    add_photos(count);
    std::atomic<bool> cut{false};
    on_record = [&](const ProgressRecord& record) {
        // Said before the first photo is handed to the senders.
        if (is_event<progress::Starting>(record.event) && !cut.exchange(true)) {
            server.cut_handshakes(6);
        }
    };

    const UploadSummary summary = upload_folder(folder.path(), request(validation_with("2mb")));

    EXPECT_EQ(summary.uploaded, count);
    EXPECT_EQ(summary.failed, 0);
    for (const UploadFailure& failure : summary.failures) {
        ADD_FAILURE() << failure.filename << ": " << failure.error;
    }
    EXPECT_EQ(server.store_counts(), once(all_names(count)));
    EXPECT_EQ(server.handshakes_cut(), 6);
    const auto lost = lines.starting_with(LOST_PREFIX);
    ASSERT_THAT(lost, SizeIs(1));
    EXPECT_THAT(lines.lines(), ::testing::Contains(BACK_LINE));
    EXPECT_EQ(summary.held_times, 1);
}

// A gateway in front of a service that is down: the photo's 503 and the health check's 503 are
// one outage, and the photo spends none of its attempts on it. A 503 that the health check does
// not share is the photo's and goes again as before.
TEST_F(UploadRun, AGatewayAnsweringTheHealthCheckToIsAnOutage) {
    add_photos(3);
    server.script(UPLOAD_FILE_PATH, {{{"status", 503}}});
    server.script(HEALTH_PATH, {{{"status", 503}}, {{"status", 502}}, {{"status", 504}}});
    UploadRunRequest run = request(validation_with("2mb"), 1);
    run.settings.upload_retries = 1;

    const UploadSummary summary = upload_folder(folder.path(), run);

    EXPECT_EQ(summary.uploaded, 3);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(server.store_counts(), once(all_names(3)));
    const auto lost = lines.starting_with(LOST_PREFIX);
    ASSERT_THAT(lost, SizeIs(1));
    EXPECT_THAT(lost[0], HasSubstr("HTTP 503"));
    EXPECT_EQ(summary.held_times, 1);
    // The photo that met the 503 went again only after the hold: once more, then stored.
    int sends = 0;
    int sent_twice = 0;
    for (const auto& [name, times] : sent_counts()) {
        sends += times;
        sent_twice += times == 2;
    }
    EXPECT_EQ(sends, 4);
    EXPECT_EQ(sent_twice, 1);
}

// A gateway's 503 after the body that the health check does not share is no outage: the photo's
// fate is the list's to tell, and a photo stored after it shows that it is not stored, so it goes
// again (after the sending, with the check).
TEST_F(UploadRun, AGatewayErrorTheHealthCheckDoesNotShareIsThePhotos) {
    add_photos(3);
    server.script(UPLOAD_FILE_PATH, {{{"status", 503}}, {{"status", 503}}});
    UploadRunRequest run = request(validation_with("2mb"), 1);
    run.settings.upload_retries = 1;

    const UploadSummary summary = upload_folder(folder.path(), run);

    EXPECT_EQ(summary.uploaded, 3);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(server.store_counts(), once(all_names(3)));
    EXPECT_THAT(lines.starting_with(LOST_PREFIX), SizeIs(0));
    EXPECT_EQ(summary.held_times, 0);
}

}  // namespace
}  // namespace lumora
