// A Drive import's photo that the check after the run must send once more: its downloaded file
// went once the photo was sent, so it is downloaded again, sent, and stored once.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "drive_fixture.h"

namespace lumora::testing {
namespace {

TEST_F(DriveImportTest, PhotoSentOnceMoreByTheCheckIsDownloadedAgain) {
    add_photo("IMG_1.jpg", 60);
    add_photo("IMG_2.jpg", 61);
    add_photo("IMG_3.jpg", 62);
    const std::vector<DriveRecord> records = scan();
    UploadRunRequest run = request();
    run.settings.upload_workers = 1;
    // The first upload is answered as stored and not kept.
    server_.script(UPLOAD_FILE, Json::array({{{"accept_unstored", true}}}));

    const UploadSummary summary = import(records, run);

    EXPECT_EQ(summary.uploaded, 3);
    EXPECT_EQ(summary.failed, 0) << (summary.failures.empty() ? "" : summary.failures[0].error);
    EXPECT_EQ(server_.store_counts(),
              (std::map<std::string, int>{{"IMG_1.jpg", 1}, {"IMG_2.jpg", 1}, {"IMG_3.jpg", 1}}));
    EXPECT_EQ(server_.requests(UPLOAD_FILE).size(), 4u);
    EXPECT_EQ(server_.requests(DRIVE_FILE).size(), 4u);
    EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace lumora::testing
