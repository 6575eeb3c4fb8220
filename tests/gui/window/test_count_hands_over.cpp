// The count before the confirmation hands the run what it found: the listing it counted and the
// names it decided, so the run sends what the photographer confirmed without deciding (and
// reading the photos for it) again, while what it was decided against still holds.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/net/service.h"
#include "support/devserver_fixture.h"
#include "support/sample_images.h"
#include "support/temp_folder.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

using testing::TempFolder;
using testing::WindowHarness;

const char* const EMAIL = "ph@example.com";

// A window validated for the event, and its card folder.
class CountHandsOver : public ::testing::Test {
  protected:
    void SetUp() override {
        window.fill(QStringLiteral("12345678"), QString::fromUtf8(EMAIL));
        window.button("validateButton")->click();
        ASSERT_TRUE(testing::wait_until([&] { return window.validated(); }));
    }
    // Chooses the card, confirms the start and waits for the run to end.
    void upload_card() {
        window.choose_folder("chooseFolderButton", card.path());
        window.dialogs.answers = {true};
        window.press_start("startUploadButton");
        ASSERT_TRUE(window.wait_idle());
    }

    testing::DevServer server;
    WindowHarness window{server.settings()};
    TempFolder card{"lumora-card"};
};

TEST_F(CountHandsOver, TheRunTakesTheNamesTheConfirmationWasAskedWith) {
    // IMG_1 goes, and the ledger keeps its bytes.
    const std::string first = testing::make_jpeg(60, 40);
    testing::write_file(card / "IMG_1.jpg", first);
    upload_card();

    // Another photo under that name: the count finds the event holding a different one. While
    // the question is open, the file turns back into the photo sent: decided anew, the run
    // would skip it as already there; it keeps to what the photographer was asked about.
    testing::write_file(card / "IMG_1.jpg", testing::make_jpeg(90, 50));
    window.dialogs.reports.clear();
    window.dialogs.calls.clear();
    window.dialogs.on_call = [&](const testing::DialogCall& call) {
        if (call.kind == QStringLiteral("question")) testing::write_file(card / "IMG_1.jpg", first);
    };
    window.dialogs.answers = {true};
    window.press_start("startUploadButton");
    ASSERT_TRUE(window.wait_idle());
    window.dialogs.on_call = nullptr;

    const auto questions = window.dialogs.of_kind(QStringLiteral("question"));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].text.startsWith(QStringLiteral("Upload 0 photo(s)")))
        << questions[0].text.toStdString();
    ASSERT_EQ(window.dialogs.reports.size(), 1u);
    const QString& summary = window.dialogs.reports[0].summary;
    EXPECT_TRUE(summary.contains(QStringLiteral("\n  Different photo, same name (not sent): 1\n")))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("\n  Skipped (already uploaded): 0\n")))
        << summary.toStdString();
}

// Two photos whose names the event holds for other photos, beside a new one: the confirmation
// and the run agree that only the new one goes, and the event keeps its own photos.
TEST_F(CountHandsOver, PhotosTakenByOthersStayBackBesideANewOne) {
    testing::write_file(card / "IMG_0001.jpg", testing::make_jpeg(60, 40));
    testing::write_file(card / "IMG_0002.jpg", testing::make_jpeg(61, 40));
    upload_card();
    const std::size_t stored = server.requests(UPLOAD_FILE_PATH).size();
    ASSERT_EQ(stored, 2u);

    testing::write_file(card / "IMG_0001.jpg", testing::make_jpeg(90, 50));
    testing::write_file(card / "IMG_0002.jpg", testing::make_jpeg(91, 50));
    testing::write_file(card / "IMG_0003.jpg", testing::make_jpeg(92, 50));
    window.dialogs.reports.clear();
    window.dialogs.calls.clear();
    upload_card();

    const auto questions = window.dialogs.of_kind(QStringLiteral("question"));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].text.startsWith(QStringLiteral("Upload 1 photo(s)")))
        << questions[0].text.toStdString();
    const auto sent = server.requests(UPLOAD_FILE_PATH);
    ASSERT_EQ(sent.size(), stored + 1);
    EXPECT_EQ(sent.back()["file_name"], "IMG_0003.jpg");
    ASSERT_EQ(window.dialogs.reports.size(), 1u);
    const QString& summary = window.dialogs.reports[0].summary;
    EXPECT_TRUE(summary.contains(QStringLiteral("\n  Uploaded: 1\n"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("\n  Different photo, same name (not sent): 2\n")))
        << summary.toStdString();
}

}  // namespace
}  // namespace lumora
