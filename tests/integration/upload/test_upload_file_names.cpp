/*
 * Uploads a folder of photos to a local test server and compares the returned summary and the
 * server's own list of names with what was written to disk. Five names in several scripts sit in a
 * subfolder that itself has accents in its name, and a sixth photo, whose name holds an invalid
 * byte, sits at the top. The run must end with five uploads and one failure. The expected names
 * come from the same vector that created the files, so a name changed on the way would show.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/common/path_text.h"
#include "core/upload/progress_lines.h"
#include "core/upload/upload_folder.h"
#include "support/devserver_fixture.h"
#include "support/sample_images.h"
#include "support/temp_folder.h"
#include "support/upload_recorders.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

const std::string EVENT = "12345678";
const std::string EMAIL = "ph@example.com";

// Photos whose names are not ASCII reach the service under exactly their names; a name that is
// not text fails alone with a message that says so, and the run goes on.
TEST(UploadFileNames, NonAsciiNamesArriveExactlyAndNamesThatAreNotTextFailAlone) {
    testing::DevServer server;
    testing::TempFolder folder;
    const std::vector<std::string> names = {"Hochzeit M\u00fcller.jpg",
                                            "\u7d50\u5a5a\u5f0f \u5199\u771f.jpg",
                                            "\u0421\u0432\u0430\u0434\u044c\u0431\u0430.jpg",
                                            "\U0001F389 Feier.jpg", "Zo\u00eb & \u00c6gir.jpg"};
    for (const std::string& name : names) {
        const fs::path sub = path_from_text("Brautpaar \u00e9t\u00e9");
        testing::write_file(folder.path() / sub / path_from_text(name), testing::make_jpeg(64, 48));
    }
    // Only Linux lets a file name hold bytes that are not UTF-8.
    const fs::path broken = folder.path() / std::string("broken-\xff.jpg");
    testing::write_file(broken, testing::make_jpeg(64, 48));

    testing::LineRecorder lines;
    UploadRunRequest request;
    request.assignment = read_assignment({{"event_name", "Test Event"},
                                          {"photographer_name", "Pat Photographer"},
                                          {"photo_quality", "2mb"},
                                          {"uploaded_filenames", Json::array()}},
                                         EVENT, EMAIL);
    request.progress = progress_lines_to(lines.callback());
    request.cancel_check = [] { return false; };
    request.settings = server.settings();

    const UploadSummary summary = upload_folder(folder.path(), request);

    EXPECT_EQ(summary.uploaded, static_cast<long long>(names.size()));
    EXPECT_EQ(summary.failed, 1);
    ASSERT_EQ(summary.failures.size(), 1u);
    // The byte 0xFF cannot occur in UTF-8, so the summary shows U+FFFD, the replacement character,
    // in its place; the rest of the name stays readable.
    EXPECT_EQ(summary.failures[0].filename, "broken-\uFFFD.jpg");
    EXPECT_NE(summary.failures[0].error.find("is not valid text"), std::string::npos)
        << summary.failures[0].error;

    std::vector<std::string> stored = server.uploaded_names(EVENT, EMAIL);
    std::vector<std::string> expected = names;
    // Photos may arrive in another order than that of the list, so both sides are sorted before
    // they are compared. The stored names carry no subfolder.
    std::sort(stored.begin(), stored.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(stored, expected);
}

}  // namespace
}  // namespace lumora
