/*
 * Scans shared folders through a local development server and checks the parsed answer, the
 * request that was sent and the sentence built for the user. The fixture tests put files on disk,
 * call scan_drive_folder with the server's settings and read the server's request log. Failures
 * are scripted as the server's next answer and go through scan_failure. The message test needs no
 * server: it feeds JSON straight to read_drive_scan and drive_scan_message.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/common/errors.h"
#include "drive_fixture.h"

namespace lumora::testing {
namespace {

// Turns the outcome of a scan into one string: the text of the Failure, or a marker when nothing
// was thrown. Exceptions of other types pass through and fail the test.
std::string scan_failure(const Settings& settings, const std::string& url) {
    try {
        scan_drive_folder(settings, EVENT_CODE, EMAIL, url);
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "(no failure)";
}

TEST_F(DriveImportTest, ScanListsTheSharedFolderAndItsMessageCountsIt) {
    add_photo("IMG_1.jpg");
    add_photo("sub/IMG_2.jpg");
    lumora::testing::write_file(drive_root_ / "Event" / "notes.txt", "not a photo");

    // Blanks around the values are trimmed before they are sent.
    const DriveScan answer = scan_drive_folder(server_.settings(), " 12345678 ", " ph@example.com ",
                                               std::string(" ") + FOLDER_URL + " ");

    const auto sent = server_.requests("/api/photographer/drive/scan").back()["json"];
    EXPECT_EQ(sent["event_code"], EVENT_CODE);
    EXPECT_EQ(sent["email"], EMAIL);
    EXPECT_EQ(sent["folder_url"], FOLDER_URL);
    EXPECT_EQ(answer.folder_name, "Event");
    // ASSERT, not EXPECT: with fewer than two images the index below would be out of range. The
    // count also shows that notes.txt is left out.
    ASSERT_EQ(answer.images.size(), 2u);
    EXPECT_EQ(answer.images[1].listed_path, "sub/IMG_2.jpg");
    EXPECT_FALSE(answer.images[1].refused);
    // The account is read from the answer, so the expected sentence does not depend on a fixed
    // address.
    const std::string& account = answer.service_account_email;
    EXPECT_FALSE(account.empty());
    EXPECT_EQ(drive_scan_message(answer),
              "Scanned Google Drive folder \"Event\": 2 image(s) including "
              "subfolders. System account: " +
                  account + ".");
}

TEST(DriveScanMessage, NoImagesAndNoAccount) {
    const auto message = [](const Json& answer) {
        return drive_scan_message(read_drive_scan(answer));
    };
    EXPECT_EQ(message(Json{{"folder_name", "Empty"}, {"images", Json::array()}}),
              "Scanned Google Drive folder \"Empty\": no image files found.");
    // A missing "images" key reads like an empty list, as in the case above.
    EXPECT_EQ(
        message(Json{{"folder_name", "Empty"}, {"service_account_email", "sa@x.io"}}),
        "Scanned Google Drive folder \"Empty\": no image files found. System account: sa@x.io.");
    // An image entry without any fields still counts, and a missing folder name leaves empty
    // quotes.
    EXPECT_EQ(message(Json{{"images", Json::array({Json::object()})}}),
              "Scanned Google Drive folder \"\": 1 image(s) including subfolders.");
}

TEST_F(DriveImportTest, ScanFailuresCarryTheServicesReason) {
    EXPECT_EQ(scan_failure(server_.settings(), "https://drive.google.com/drive/folders/Nope"),
              "Google Drive folder not found, or not shared with the service account");

    struct Case {
        const char* name;
        Json step;
        std::string contains;
    };
    const Case cases[] = {
        {"not an object",
         {{"status", 200}, {"body", "[1, 2]"}, {"content_type", "application/json"}},
         "other than a JSON object"},
        {"images not a list",
         {{"status", 200},
          {"body", "{\"images\": \"IMG_1.jpg\"}"},
          {"content_type", "application/json"}},
         "\"images\" is not a list"},
        {"not JSON", {{"not_json", true}}, "parse error"},
        {"error detail",
         {{"status", 400}, {"detail", "Folder link is not valid"}},
         "Folder link is not valid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.script("/api/photographer/drive/scan", Json::array({c.step}));
        const std::string message = scan_failure(server_.settings(), FOLDER_URL);
        EXPECT_NE(message.find(c.contains), std::string::npos) << message;
    }
    // A scan is one request: a failure is never retried.
    server_.clear_requests();
    server_.script("/api/photographer/drive/scan", Json::array({{{"status", 503}}}));
    EXPECT_NE(scan_failure(server_.settings(), FOLDER_URL), "(no failure)");
    // Only one step was scripted, so a retry would show up here as a second logged request.
    EXPECT_EQ(server_.requests("/api/photographer/drive/scan").size(), 1u);
}

TEST(DriveScanWithoutDrive, ServiceWithoutDriveImportSaysSo) {
    DevServerOptions options;
    // The option has to be set before the server starts, so this test runs a server of its own.
    options.drive_enabled = false;
    DevServer server(options);
    EXPECT_EQ(scan_failure(server.settings(), FOLDER_URL), DRIVE_SCAN_MISSING_MESSAGE);
}

}  // namespace
}  // namespace lumora::testing
