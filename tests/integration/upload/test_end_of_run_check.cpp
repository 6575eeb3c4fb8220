// After the sending, the run asks the service once which names it holds: a photo it accepted but
// does not keep is sent once more, and counted failed when it is still missing.

#include "upload_run_fixture.h"

namespace lumora::testing {
namespace {

using ::testing::Contains;

class EndOfRunCheck : public UploadRunTest {
  protected:
    // One photo whose first `unstored` uploads are answered as stored but not kept.
    void expect_run(int unstored, long long uploaded, long long failed) {
        add_photos(1);
        Json faults = Json::array();
        for (int i = 0; i < unstored; ++i) faults.push_back({{"accept_unstored", true}});
        server.script(UPLOAD_FILE_PATH, faults);

        const UploadSummary summary =
            upload_folder(folder.path(), request(validation_with("original"), 1));

        EXPECT_EQ(summary.uploaded, uploaded);
        EXPECT_EQ(summary.failed, failed);
        EXPECT_EQ(summary.total_files, 1);
        EXPECT_THAT(lines.lines(),
                    Contains("The service accepted IMG_100.jpg but does not list it; it is sent "
                             "once more."));
        EXPECT_EQ(sent_counts(), (std::map<std::string, int>{{"IMG_100.jpg", 2}}));
        EXPECT_EQ(server.store_counts(),
                  (uploaded == 1 ? std::map<std::string, int>{{"IMG_100.jpg", 1}}
                                 : std::map<std::string, int>{}));
        if (failed > 0) {
            ASSERT_EQ(summary.failures.size(), 1u);
            EXPECT_EQ(summary.failures[0].error,
                      "The service accepted IMG_100.jpg but does not list it");
        }
    }
};

TEST_F(EndOfRunCheck, AcceptedButUnlistedPhotoIsSentOnceMoreAndKept) {
    expect_run(1, 1, 0);
}

TEST_F(EndOfRunCheck, AcceptedButNeverKeptPhotoCountsAsFailed) {
    expect_run(2, 0, 1);
}

TEST_F(EndOfRunCheck, ServiceWithoutTheListSaysTheCheckWasNotMade) {
    add_photos(1);
    // The run's own question and the check both find no endpoint.
    server.script(UPLOADED_FILENAMES_PATH, Json::array({{{"status", 404}}, {{"status", 404}}}));

    const UploadSummary summary =
        upload_folder(folder.path(), request(validation_with("original"), 1));

    EXPECT_EQ(summary.uploaded, 1);
    EXPECT_THAT(lines.lines(),
                Contains("The uploads of this run could not be checked against the service: it "
                         "does not list the uploaded photos."));
}

}  // namespace
}  // namespace lumora::testing
