// Two cameras of one evening in one folder: the confirmation counts the photos that will go and
// says how many the event holds already; the report counts each photo once, lists the photos
// that clash with the event apart from those that clash within the run (both pointing at
// "Upload under a new name"), and after the rename lists the name each photo went under.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/devserver_fixture.h"
#include "support/sample_images.h"
#include "support/temp_folder.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::WindowHarness;

const char* const EMAIL = "ph@example.com";

QString shown(fs::path relative) {
    return QString::fromStdString(relative.make_preferred().string());
}

TEST(TwoCameras, EachPhotoCountsOnceAndTheRenameSaysWhereEachWent) {
    testing::DevServer server;
    WindowHarness window(server.settings());
    window.fill(QStringLiteral("12345678"), QString::fromUtf8(EMAIL));
    window.button("validateButton")->click();
    ASSERT_TRUE(testing::wait_until([&] { return window.validated(); }));

    // The afternoon's card went already: IMG_1..3 and IMG_5.
    TempFolder afternoon("lumora-afternoon");
    for (const int n : {1, 2, 3, 5}) {
        testing::write_file(afternoon / ("IMG_" + std::to_string(n) + ".jpg"),
                            testing::make_jpeg(60 + n, 40));
    }
    window.choose_folder("chooseFolderButton", afternoon.path());
    window.dialogs.answers = {true};
    window.press_start("startUploadButton");
    ASSERT_TRUE(window.wait_idle());
    ASSERT_EQ(window.dialogs.reports.size(), 1u);

    // The evening's folder: the first camera's card again with one new photo, and a second
    // camera whose names repeat the first's (IMG_1..3) and the event's (IMG_5).
    TempFolder evening("lumora-evening");
    for (const int n : {1, 2, 3}) {
        const std::string name = "IMG_" + std::to_string(n) + ".jpg";
        testing::write_file(evening / "cam1" / name, testing::read_file(afternoon / name));
    }
    window.dialogs.calls.clear();
    testing::write_file(evening / "cam1" / "IMG_4.jpg", testing::make_jpeg(90, 50));
    for (const int n : {1, 2, 3, 5}) {
        testing::write_file(evening / "cam2" / ("IMG_" + std::to_string(n) + ".jpg"),
                            testing::make_jpeg(40, 30 + n));
    }
    window.choose_folder("chooseFolderButton", evening.path());
    window.dialogs.answers = {true};
    window.dialogs.rename_answers = {true};
    window.press_start("startUploadButton");
    ASSERT_TRUE(testing::wait_until([&] { return window.dialogs.reports.size() == 3; }));
    ASSERT_TRUE(window.wait_idle());

    const auto questions = window.dialogs.of_kind(QStringLiteral("question"));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].text.startsWith(
        QStringLiteral("Upload 1 photo(s) to \"Test Event\"? 3 of the folder's 8 are already on "
                       "the event.\nFolder: ")))
        << questions[0].text.toStdString();

    const RunReport& refused = window.dialogs.reports[1];
    EXPECT_EQ(refused.title,
              QStringLiteral("Upload finished — 4 photo(s) not sent for their name"));
    for (const char* line :
         {"\n  Total files: 8\n", "\n  Uploaded: 1\n", "\n  Skipped (already uploaded): 3\n",
          "\n  Failed: 0\n", "\n  Different photo, same name (not sent): 1\n",
          "\n  Same name as an earlier photo of this run (not sent): 3\n"}) {
        EXPECT_TRUE(refused.summary.contains(QString::fromUtf8(line)))
            << line << refused.summary.toStdString();
    }
    EXPECT_TRUE(refused.failures.isEmpty());
    ASSERT_EQ(refused.same_names.size(), 1);  // only IMG_5 clashes with the event
    EXPECT_TRUE(refused.same_names[0].startsWith(shown(fs::path("cam2") / "IMG_5.jpg")));
    ASSERT_EQ(refused.same_in_run.size(), 3);
    for (const QString& line : refused.same_in_run) {
        EXPECT_TRUE(
            line.endsWith(QStringLiteral("\"Upload under a new name\" sends it as NAME-2.")))
            << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("Rename one of them"))) << line.toStdString();
    }
    EXPECT_TRUE(refused.renamed.isEmpty());

    const RunReport& renamed = window.dialogs.reports[2];
    EXPECT_EQ(renamed.title, QStringLiteral("Upload complete"));
    const QStringList sent_as = {
        shown(fs::path("cam2") / "IMG_1.jpg") + QStringLiteral(" as IMG_1-2.jpg"),
        shown(fs::path("cam2") / "IMG_2.jpg") + QStringLiteral(" as IMG_2-2.jpg"),
        shown(fs::path("cam2") / "IMG_3.jpg") + QStringLiteral(" as IMG_3-2.jpg"),
        shown(fs::path("cam2") / "IMG_5.jpg") + QStringLiteral(" as IMG_5-2.jpg")};
    EXPECT_EQ(renamed.renamed, sent_as);
    EXPECT_TRUE(renamed.summary.contains(QStringLiteral("\n  Sent under a new name: 4\n")))
        << renamed.summary.toStdString();
    EXPECT_EQ(server.uploaded_names("12345678", EMAIL).size(), 9u);
}

}  // namespace
}  // namespace lumora
