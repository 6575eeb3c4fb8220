// The devserver's Drive emulation: folder links, scans, file relay, and the root's boundary.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "devserver_client.h"

namespace lumora::testing {
namespace {

namespace fs = std::filesystem;

// Checks the service's Drive emulation from outside: each test starts a service, puts files under
// its drive root, and posts JSON to the scan and file endpoints through a TLS client. The fixture
// builds a shared folder tree with decoys around it, and its scan helper returns the body while
// leaving the HTTP status in a member. File ids come either from a scan or from hex_id, which lets
// a test ask for files that a scan would not list. The bandwidth and switched-off tests start
// their own service, because their options must be filled in before it is constructed.
void write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes it,
    // so the file is complete before a request can ask for it.
    std::ofstream(file, std::ios::binary) << bytes;
}

// Builds a file id without a scan: "dev-" and then two lowercase hex digits for each byte of the
// path, so "a/b" becomes "dev-612f62". It must match the service's own id format, or the refusal
// tests would pass for the wrong reason.
std::string hex_id(const std::string& relative) {
    static const char* const HEX = "0123456789abcdef";
    std::string id = "dev-";
    // The bytes must be unsigned: a negative char from a non-ASCII name would shift to a negative
    // index into HEX.
    for (unsigned char c : relative) {
        id.push_back(HEX[c >> 4]);
        id.push_back(HEX[c & 15]);
    }
    return id;
}

class DevServerDrive : public ::testing::Test {
  protected:
    // The extensions differ in case and one image lies two levels down. notes.txt, the Other
    // folder and outside.jpg are there to be left out of a scan of "Wedding 2026".
    void SetUp() override {
        fs::path shared = server.drive_root() / "Wedding 2026";
        write(shared / "b.jpg", std::string(1234, 'b'));
        write(shared / "A.PNG", std::string(10, 'a'));
        write(shared / "sub" / "deeper" / "c.heic", "c");
        write(shared / "notes.txt", "not an image");
        write(server.drive_root() / "Other" / "private.jpg", "private");
        write(server.drive_root().parent_path() / "outside.jpg", "outside the root");
    }

    // Each call overwrites last_status, so check it before scanning again.
    nlohmann::json scan(const std::string& url) {
        auto result = post_json(*client, DRIVE_SCAN,
                                {{"event_code", EVENT}, {"email", EMAIL}, {"folder_url", url}});
        EXPECT_TRUE(result);
        last_status = result->status;
        return body_json(result);
    }

    // Every request sends the same relative_path, so the file is picked by file_id alone.
    httplib::Result fetch(const std::string& file_id) {
        return post_json(*client, DRIVE_FILE,
                         {{"event_code", EVENT},
                          {"email", EMAIL},
                          {"file_id", file_id},
                          {"relative_path", "x.jpg"}});
    }

    DevServer server;
    // Must stay declared after server: members are initialised in order, and destroyed in reverse,
    // so the client goes before the service it talks to.
    std::unique_ptr<httplib::SSLClient> client = client_for(server);
    int last_status = 0;
};

TEST_F(DevServerDrive, ScanListsTheFoldersImagesRecursively) {
    auto body = scan("https://drive.google.com/drive/folders/Wedding%202026?usp=sharing");
    ASSERT_EQ(last_status, 200) << body;
    EXPECT_EQ(body["folder_name"], "Wedding 2026");
    EXPECT_TRUE(body["service_account_email"].is_string());
    std::vector<std::string> paths;
    for (const auto& image : body["images"]) {
        paths.push_back(image["relative_path"]);
        EXPECT_TRUE(image["file_id"].is_string());
        EXPECT_EQ(image["name"],
                  fs::path(image["relative_path"].get<std::string>()).filename().string());
    }
    // Paths are relative to the linked folder, not to the drive root. The order is part of the
    // check: uppercase "A" sorts before "b" by byte value.
    EXPECT_EQ(paths, (std::vector<std::string>{"A.PNG", "b.jpg", "sub/deeper/c.heic"}));
    EXPECT_EQ(body["images"][1]["size"], 1234);

    // Other accepted link forms name the same folder.
    scan("https://drive.google.com/drive/u/0/folders/Wedding 2026/");
    EXPECT_EQ(last_status, 200);
}

TEST_F(DevServerDrive, FileRelaysTheBytesOfAListedFile) {
    auto body = scan("https://drive.google.com/drive/folders/Wedding 2026");
    ASSERT_EQ(last_status, 200);
    for (const auto& image : body["images"]) {
        auto result = fetch(image["file_id"]);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200) << image;
        EXPECT_EQ(result->body.size(), image["size"].get<std::size_t>());
    }
}

TEST_F(DevServerDrive, BadLinksAndUnknownFoldersAreRefusedButNotWith404) {
    // Some of these are one step from an accepted link: "u/x" where "u/0" works, two trailing
    // slashes where one works, and a line break after a valid query. "%2e%2e" is ".." once
    // decoded.
    for (const char* url :
         {"https://example.com/folders/Wedding 2026", "https://drive.google.com/drive/folders/..",
          "https://drive.google.com/drive/folders/%2e%2e",
          "https://drive.google.com/drive/folders/missing",
          "https://drive.google.com/drive/u/x/folders/Wedding 2026",
          "https://drive.google.com/drive/folders/Wedding 2026//",
          "https://drive.google.com/drive/folders/Wedding 2026?usp=sharing\nmore", "not a link"}) {
        auto body = scan(url);
        EXPECT_GE(last_status, 400) << url;
        EXPECT_LT(last_status, 500) << url;
        EXPECT_NE(last_status, 404) << url << " (404 means no Drive support to the program)";
        EXPECT_TRUE(body["detail"].is_string()) << url;
    }
}

TEST_F(DevServerDrive, LongLinksAreReadWithoutExhaustingTheStack) {
    const std::string link = "https://drive.google.com/drive/folders/Wedding 2026";
    // The long tail is in the query, so the link still names the existing folder.
    scan(link + "?" + std::string(200000, 'x') + "  ");
    EXPECT_EQ(last_status, 200);
    // Without a "?" the tail becomes part of the folder name, and no such folder exists.
    scan(link + std::string(200000, 'x'));
    EXPECT_EQ(last_status, 403);
}

TEST_F(DevServerDrive, FilesOutsideTheRootAreRefused) {
    fs::create_symlink(server.drive_root().parent_path() / "outside.jpg",
                       server.drive_root() / "Wedding 2026" / "link.jpg");
    // Covers climbing out at once, climbing out through a real folder, and an absolute path, which
    // would replace the root if simply joined to it. "dev-zz" has the prefix but no hex digits,
    // and the plain path has no prefix.
    const std::string ids[] = {
        hex_id("../outside.jpg"),
        hex_id("Wedding 2026/../../outside.jpg"),
        hex_id((server.drive_root().parent_path() / "outside.jpg").string()),
        hex_id("Wedding 2026/link.jpg"),   // a link inside that points out
        hex_id("Wedding 2026/notes.txt"),  // not an image
        "../outside.jpg",
        "dev-zz",
        "",
    };
    for (const auto& id : ids) {
        auto result = fetch(id);
        ASSERT_TRUE(result) << id;
        EXPECT_GE(result->status, 400) << id;
        EXPECT_LT(result->status, 500) << id;
        // This text is the content of outside.jpg from SetUp, so finding it would show a leak even
        // under an error status.
        EXPECT_EQ(result->body.find("outside the root"), std::string::npos) << id;
        EXPECT_TRUE(body_json(result).contains("detail")) << id;
    }
    // The scan does not list the link either.
    auto body = scan("https://drive.google.com/drive/folders/Wedding 2026");
    for (const auto& image : body["images"]) EXPECT_NE(image["name"], "link.jpg");
}

TEST_F(DevServerDrive, DriveRequestsNeedAValidAssignment) {
    // The Other folder exists, so the 404 can only come from the event code.
    auto result = post_json(*client, DRIVE_SCAN,
                            {{"event_code", "99999999"},
                             {"email", EMAIL},
                             {"folder_url", "https://drive.google.com/drive/folders/Other"}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404);
    EXPECT_EQ(body_json(result)["detail"], "Event not found");

    // The event and email are valid here, leaving the absent file_id as the sole reason for the
    // refusal.
    auto missing = post_json(*client, DRIVE_FILE, {{"event_code", EVENT}, {"email", EMAIL}});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 422);
    EXPECT_EQ(body_json(missing)["detail"][0]["loc"], nlohmann::json::array({"body", "file_id"}));
}

// A link has a speed for each direction: a Drive file comes at the cap of what the service sends
// and an upload goes at the cap of what it receives, each unslowed by the other's cap.
TEST(DevServerDriveBandwidth, EachDirectionHasItsOwnCap) {
    // The cap books whole chunks, so the bytes take at least their time at the cap; the
    // uncapped direction takes a small part of it.
    constexpr std::uint64_t CAP = 64 * 1024;
    constexpr std::size_t BYTES = 64 * 1024;  // 1 s at the cap
    // Slightly under the nominal second, to leave room for timing error.
    constexpr auto AT_CAP = std::chrono::milliseconds(950);
    constexpr auto UNCAPPED = std::chrono::milliseconds(500);
    // A cap of 0 stands for an unlimited direction.
    struct Case {
        const char* what;
        std::uint64_t upload_cap;
        std::uint64_t download_cap;
        bool set_while_running;
    };
    const Case cases[] = {
        {"download cap from the command line", 0, CAP, false},
        {"download cap set while running", 0, CAP, true},
        {"upload cap from the command line", CAP, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DevServerOptions options;
        if (!c.set_while_running) {
            options.bandwidth_bytes_per_second = c.upload_cap;
            options.download_bandwidth_bytes_per_second = c.download_cap;
        }
        DevServer server(options);
        if (c.set_while_running) {
            if (c.upload_cap > 0) server.set_bandwidth(c.upload_cap);
            if (c.download_cap > 0) server.set_download_bandwidth(c.download_cap);
        }
        write(server.drive_root() / "Shoot" / "big.jpg", std::string(BYTES, 'd'));
        auto client = client_for(server);

        auto start = std::chrono::steady_clock::now();
        auto file = post_json(*client, DRIVE_FILE,
                              {{"event_code", EVENT},
                               {"email", EMAIL},
                               {"file_id", hex_id("Shoot/big.jpg")},
                               {"relative_path", "big.jpg"}});
        // Taken before the checks, so comparing the bytes does not count as transfer time.
        const auto download_time = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(file);
        ASSERT_EQ(file->status, 200);
        EXPECT_EQ(file->body, std::string(BYTES, 'd'));

        start = std::chrono::steady_clock::now();
        auto stored = upload(*client, EVENT, EMAIL, "up.jpg", std::string(BYTES, 'u'));
        const auto upload_time = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(stored);
        ASSERT_EQ(stored->status, 200);

        // In the first case the download must take at least 950 ms and the upload under 500 ms. A
        // single cap shared by both would slow the upload to about a second and fail here.
        if (c.download_cap > 0) {
            EXPECT_GE(download_time, AT_CAP);
        } else {
            EXPECT_LT(download_time, UNCAPPED);
        }
        if (c.upload_cap > 0) {
            EXPECT_GE(upload_time, AT_CAP);
        } else {
            EXPECT_LT(upload_time, UNCAPPED);
        }
    }
}

TEST(DevServerDriveOff, BothDriveEndpointsAnswer404) {
    DevServerOptions options;
    options.drive_enabled = false;
    DevServer server(options);
    auto client = client_for(server);
    for (const char* path : {DRIVE_SCAN, DRIVE_FILE}) {
        // Neither body has folder_url or file_id. With Drive on, a missing file_id gives 422, so a
        // 404 shows that the switch is applied before the fields are checked.
        auto result = post_json(*client, path, {{"event_code", EVENT}, {"email", EMAIL}});
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 404) << path;
        EXPECT_TRUE(body_json(result).contains("detail")) << path;
    }
}

}  // namespace
}  // namespace lumora::testing
