// One upload session handed photos more than once (as a watch hands over each look's photos):
// the opening lines come once, the counts carry on, every photo is stored once, and a later
// hand-over of a name the service now holds is skipped.

#include "core/common/path_text.h"
#include "core/upload/upload_session.h"
#include "upload_run_fixture.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class UploadSessionTest : public testing::UploadRunTest {
  protected:
    std::vector<RunFile> photos(const std::vector<std::string>& names) {
        std::vector<RunFile> files;
        for (const std::string& name : names) {
            const fs::path path = folder / name;
            if (!fs::exists(path)) testing::write_file(path, testing::make_jpeg(64, 48));
            files.push_back({path, name});
        }
        return files;
    }
};

TEST_F(UploadSessionTest, HandOversCountOnAndOpenTheRunOnce) {
    UploadSession session(path_shown(folder.path()), request(testing::validation_with("2mb")));
    session.add(photos({"a.jpg", "b.jpg"}));
    session.wait_until_idle();
    EXPECT_EQ(session.counts().uploaded, 2);
    session.add(photos({"c.jpg", "a.jpg"}));  // a.jpg is on the service by now
    const UploadSummary summary = session.finish();

    EXPECT_EQ(sent_counts(),
              (std::map<std::string, int>{{"a.jpg", 1}, {"b.jpg", 1}, {"c.jpg", 1}}));
    EXPECT_EQ(summary.total_files, 4);
    EXPECT_EQ(summary.uploaded, 3);
    EXPECT_EQ(summary.skipped, 1);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_FALSE(summary.cancelled);
    EXPECT_THAT(lines.starting_with("Checking already-uploaded photos"), SizeIs(1));
    EXPECT_THAT(lines.starting_with("Found "),
                ElementsAre(::testing::HasSubstr("Found 2 image(s).")));
    // The second hand-over counts on from the first: its skipped photo first, then c.jpg.
    EXPECT_THAT(lines.starting_with("[4/4] OK — c.jpg"), SizeIs(1));
    EXPECT_THAT(lines.starting_with("Skipping "), IsEmpty());
}

TEST_F(UploadSessionTest, RefusedPhotosAndUnreadableFoldersCountInTheOneSummary) {
    UploadSession session(path_shown(folder.path()), request(testing::validation_with("2mb")));
    session.add(photos({"a.jpg"}));
    session.wait_until_idle();
    session.count_refused("sub" + testing::SEP + "a.jpg", "a later photo of a.jpg");
    session.add_unreadable({"closed", "Cannot read the folder closed"});
    const UploadSummary summary = session.finish();

    EXPECT_EQ(summary.total_files, 2);
    EXPECT_EQ(summary.uploaded, 1);
    EXPECT_EQ(summary.failed, 1);
    ASSERT_THAT(summary.unreadable_folders, SizeIs(1));
    EXPECT_EQ(summary.unreadable_folders[0].filename, "closed");
    EXPECT_THAT(lines.starting_with("[2/2] FAIL — sub" + testing::SEP + "a.jpg"), SizeIs(1));
}

TEST_F(UploadSessionTest, CancelBetweenHandOversEndsWithWhatWasStored) {
    UploadSession session(path_shown(folder.path()), request(testing::validation_with("2mb")));
    session.add(photos({"a.jpg", "b.jpg"}));
    session.wait_until_idle();
    cancel = true;
    session.add(photos({"c.jpg"}));
    const UploadSummary summary = session.finish();

    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.uploaded, static_cast<long long>(server.store_counts().size()));
    EXPECT_EQ(server.store_counts().count("c.jpg"), 0u);
}

}  // namespace
}  // namespace lumora
