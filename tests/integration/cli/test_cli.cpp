#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli_process.h"
#include "support/devserver_fixture.h"
#include "support/sample_images.h"
#include "support/temp_folder.h"

namespace lumora::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Environment = std::map<std::string, std::optional<std::string>>;

// What the program prints for event code 12345678; tests compare it as a whole line, so it must
// match byte for byte, the UTF-8 "≤" included.
constexpr const char* HINT =
    "Assigned to \"Test Event\" as Pat Photographer. Photos will be scaled to ≤2 MB before upload.";
constexpr const char* CLOSING =
    "Thumbnails, face/bib indexing, and watermarks are handled by the auto pipeline after upload.";

// Empty lines in the middle are kept, but a final line end adds none: "a\n\nb\n" gives "a", "" and
// "b". A '\r' stays part of its line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Compares whole lines, leading spaces included, so "  Failed: 1" does not match "  Failed: 10".
bool has_line(const std::string& text, const std::string& line) {
    const auto lines = lines_of(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The output ends with the report's closing line, then the line that names the run's log.
void expect_report_then_log(const std::vector<std::string>& lines) {
    // Guards the index size() - 2 below. A failed ASSERT leaves this helper only; the calling test
    // goes on.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], CLOSING);
    EXPECT_TRUE(lines.back().starts_with("Log: ")) << lines.back();
}

// The run log a "Log: " line names, read; empty when no line names one.
std::string run_log_named_in(const std::string& text) {
    for (std::string line : lines_of(text)) {
        if (line.ends_with('\r')) line.pop_back();  // a terminal's line end
        // The path starts after the five characters of "Log: ".
        if (line.starts_with("Log: ")) return lumora::testing::read_file(line.substr(5));
    }
    // ADD_FAILURE records the failure and goes on, which a function with a return value needs:
    // ASSERT macros work in void functions only.
    ADD_FAILURE() << "no run log named in:\n" << text;
    return {};
}

// A port on 127.0.0.1 that listens and never accepts: a connection the program makes waits in
// its queue, so the test can tell whether anything was sent there at all.
class ListeningPort {
  public:
    ListeningPort() {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(socket_, 8) != 0 ||
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
    }
    ~ListeningPort() { ::close(socket_); }
    ListeningPort(const ListeningPort&) = delete;
    ListeningPort& operator=(const ListeningPort&) = delete;

    int port() const { return port_; }
    // Whether a connection came (it stays in the queue once made).
    bool connected() const {
        pollfd waiting{socket_, POLLIN, 0};
        return ::poll(&waiting, 1, 0) > 0;
    }

  private:
    int socket_ = -1;
    int port_ = 0;
};

// The CLI against the local service, started in a folder of its own so that no .env is found
// there, with a private temporary directory.
class CliTest : public ::testing::Test {
  protected:
    // options() uses drive_root_, which exists by now because it is declared before server_.
    CliTest() : server_(options()) {}

    // The "Event" folder is made before the service starts, so Drive tests can fill it later.
    DevServerOptions options() {
        DevServerOptions result;
        result.drive_root = drive_root_.path();
        fs::create_directories(drive_root_ / "Event");
        return result;
    }

    // Makes a run independent of the machine: requests go to the local service, whose certificate
    // authority is named in SSL_CERT_FILE, while HOME and TMPDIR are folders a test can inspect.
    // The nullopt entries remove upload settings the developer may have exported, so the program's
    // defaults apply.
    Environment environment(Environment extra = {}) {
        Environment env = {
            {"API_BASE_URL", server_.base_url()},    {"SSL_CERT_FILE", server_.ca_file().string()},
            {"TMPDIR", tmpdir_.path().string()},     {"UPLOAD_WORKERS", std::nullopt},
            {"HOME", home_.path().string()},         {"UPLOAD_RETRIES", std::nullopt},
            {"UPLOAD_TIMEOUT_SECONDS", std::nullopt}};
        // Applied last, so a test's own values replace the ones above, such as an API_BASE_URL
        // that nothing answers.
        for (auto& [name, value] : extra) env[name] = value;
        return env;
    }

    // Uses a pipe for stdout and the default limit of wait(). Runs within one test share home_, so
    // a later run knows what an earlier one sent.
    CliResult run(const std::vector<std::string>& arguments, Environment extra = {}) {
        CliProcess process(arguments, environment(std::move(extra)), work_.path());
        return process.wait();
    }

    void add_photos(const fs::path& folder, int count) {
        for (int i = 0; i < count; ++i) {
            // Even numbers go to the folder itself and odd ones to "sub": a count of 4 gives
            // IMG_0.jpg, sub/IMG_1.jpg, IMG_2.jpg and sub/IMG_3.jpg. Two photos are therefore
            // enough to cover subfolders.
            const fs::path sub = i % 2 ? fs::path("sub") : fs::path();
            // The width grows with the index, so the photos of one call differ in content as well
            // as in name.
            lumora::testing::write_file(folder / sub / ("IMG_" + std::to_string(i) + ".jpg"),
                                        make_jpeg(64 + i, 48));
        }
    }

    // An event code and email pair that the development service accepts with a photo quality set,
    // so uploads can go ahead.
    std::vector<std::string> assignment() {
        return {"--event-code", "12345678", "--email", "ph@example.com"};
    }
    // Takes the head by value and returns it extended, so calls can nest: with({"upload"},
    // with(assignment(), {"card1"})) gives the command, the four assignment arguments and then the
    // folder.
    std::vector<std::string> with(std::vector<std::string> head,
                                  const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    }

    // Declaration order matters: the folders are built before the service that uses drive_root_,
    // and they are removed after it has stopped.
    TempFolder work_{"lumora-cli-work"};
    TempFolder tmpdir_{"lumora-cli-tmp"};
    TempFolder home_{"lumora-cli-home"};  // the data folder, with the upload ledger, is in it
    TempFolder drive_root_{"lumora-cli-drive"};
    DevServer server_;
};

TEST_F(CliTest, HealthSaysConnectedOrWhyNot) {
    const CliResult ok = run({"health"});
    EXPECT_EQ(ok.exit_code, 0);
    EXPECT_EQ(ok.out, "Connected — ready to upload\n");
    EXPECT_EQ(ok.err, "");

    // Port 1 on this machine stands for a service that cannot be reached. The failure goes to
    // stderr and leaves stdout empty, so a script can tell the two apart.
    const CliResult down = run({"health"}, {{"API_BASE_URL", "https://127.0.0.1:1"}});
    EXPECT_EQ(down.exit_code, 3);
    EXPECT_EQ(down.out, "");
    // rfind with position 0 matches at the very start only, which makes it a prefix test; the
    // reason after the prefix is left open.
    EXPECT_EQ(down.err.rfind("Connection check failed: ", 0), 0u) << down.err;
}

TEST_F(CliTest, ValidateChecksTheFieldsThenAsksTheService) {
    struct Case {
        std::string code, email;
        int exit_code;
        std::string out, err;
    };
    // Spaces around both values are accepted. The refusals cover seven digits, a letter in last
    // place, sixteen bytes that are not valid UTF-8 and hold no ASCII digit, and an email whose
    // last part is a single letter.
    const Case cases[] = {
        {" 12345678 ", " ph@example.com ", 0, std::string(HINT) + "\n", ""},
        {"44444444", "ph@example.com", 0, "Assigned to \"No Quality Event\" as Pat Photographer\n",
         ""},
        {"11111111", "ph@example.com", 0,
         "Assigned to \"Original Event\" as Pat Photographer. Photos will upload at original size "
         "(no scaling).\n",
         ""},
        {"1234567", "ph@example.com", 2, "",
         "Enter the 8-digit event code from your event admin.\n"},
        {"1234567x", "ph@example.com", 2, "",
         "Enter the 8-digit event code from your event admin.\n"},
        {"\xC0\xB1\xC0\xB1\xC0\xB1\xC0\xB1\xC0\xB1\xC0\xB1\xC0\xB1\xC0\xB1", "ph@example.com", 2,
         "", "Enter the 8-digit event code from your event admin.\n"},
        {"12345678", "ph@example.c", 2, "", "Enter your registered email address.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code + " " + c.email);
        const CliResult result = run({"validate", "--event-code", c.code, "--email", c.email});
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
    // Also covers the --name=value form. The code is well formed, so it passes the local checks
    // and it is the service that refuses it: status 3 instead of 2.
    const CliResult refused = run({"validate", "--event-code=87654321", "--email=ph@example.com"});
    EXPECT_EQ(refused.exit_code, 3);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err.rfind("Validation failed: ", 0), 0u) << refused.err;
}

TEST_F(CliTest, ValidateRefusesAnAnswerWithoutTheNames) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"photographer_name": "P", "photo_quality": "2mb"})", "'event_name'"},
        {R"({"event_name": "E", "photo_quality": "2mb"})", "'photographer_name'"},
        {"[1, 2]", "The service's validation answer is not a JSON object."},
    };
    for (const auto& [body, message] : cases) {
        SCOPED_TRACE(body);
        server_.script(
            "/api/photographer/validate-upload",
            Json::array({{{"status", 200}, {"body", body}, {"content_type", "application/json"}}}));
        const CliResult result =
            run({"validate", "--event-code=12345678", "--email=ph@example.com"});
        EXPECT_EQ(result.exit_code, 3);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string("Validation failed: ") + message + "\n");
        server_.reset_faults();
    }
}

TEST_F(CliTest, BadUsageAndBadSettingsEndWithStatusTwo) {
    // Covers a missing and an unknown command, a missing option, a surplus and a missing argument,
    // a size outside the offered ones, an unknown option and an option without its value.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate"},
        {"validate", "--event-code", "12345678"},
        {"validate", "--event-code", "12345678", "--email", "ph@example.com", "extra"},
        {"upload", "--event-code", "12345678", "--email", "ph@example.com"},
        {"compress", "--max-size", "9mb", "a", "b"},
        {"compress", "a"},
        {"health", "--verbose"},
        {"upload", "--email"},
    };
    for (const auto& arguments : bad) {
        const CliResult result = run(arguments);
        EXPECT_EQ(result.exit_code, 2) << ::testing::PrintToString(arguments);
        // The usage text belongs on stderr here, so output piped to another program stays empty.
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("Usage:"), std::string::npos) << result.err;
    }

    // Help that was asked for is a success and goes to stdout, unlike the usage text after an
    // error.
    const CliResult help = run({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(
        help.out.find("lumora-upload compress [--max-size 1mb|2mb|3mb|4mb|5mb] SOURCE TARGET"),
        std::string::npos);
    const CliResult version = run({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out.rfind("lumora-upload ", 0), 0u);

    // Settings are checked even for health, which uploads nothing, and the message must name the
    // variable at fault.
    for (const char* setting : {"UPLOAD_WORKERS", "UPLOAD_RETRIES", "UPLOAD_TIMEOUT_SECONDS"}) {
        const CliResult result = run({"health"}, {{setting, "lots"}});
        EXPECT_EQ(result.exit_code, 2) << setting;
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(setting), std::string::npos) << result.err;
    }
}

// Only an https:// address is used: anything else stops the program before it sends anything,
// naming the setting and the value.
TEST_F(CliTest, AServiceAddressThatIsNotHttpsStopsBeforeAnyRequest) {
    add_photos(work_ / "photos", 1);
    const ListeningPort listening;
    const std::string host = "127.0.0.1:" + std::to_string(listening.port());
    for (const std::string& address : {"http://" + host, "HTTP://" + host, host, "http:/" + host,
                                       " https://" + host, "https//" + host}) {
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"health"},
              with({"upload"}, with(assignment(), {"photos"}))}) {
            const CliResult result = run(command, {{"API_BASE_URL", address}});
            EXPECT_EQ(result.exit_code, 2) << address;
            EXPECT_EQ(result.out, "") << address;
            EXPECT_EQ(result.err, "error: API_BASE_URL must be an https:// address; it is \"" +
                                      address + "\"\n");
        }
    }
    EXPECT_FALSE(listening.connected());
    EXPECT_TRUE(server_.requests().empty());

    // Written in capitals, it is the same https address.
    const std::string upper =
        "HTTPS://" + server_.base_url().substr(std::string("https://").size());
    const CliResult capitals = run({"health"}, {{"API_BASE_URL", upper}});
    EXPECT_EQ(capitals.exit_code, 0) << capitals.err;
}

// A name's control characters are escaped wherever the output goes: into a pipe, a CI log or a
// file just as on a terminal. --json keeps the name as JSON writes it.
TEST_F(CliTest, InPipedOutputControlCharactersShowAsEscapes) {
    const std::string name = "evil\x1b]0;owned\x07\x1b[2J\xc2\x9b.jpg";  // ESC, OSC, BEL, CSI
    lumora::testing::write_file(work_ / "photos" / name, make_jpeg(64, 48));
    server_.script("/api/photographer/upload-file-fast",
                   Json::array({{{"status", 413}, {"detail", "Too large \x1b[31m"}}}));
    const CliResult result = run(with({"upload"}, with(assignment(), {"photos"})));
    EXPECT_EQ(result.exit_code, 1) << result.err;
    const std::string shown = "evil\\x1b]0;owned\\x07\\x1b[2J\\u009b.jpg";
    for (const std::string& text : {result.out, result.err, run_log_named_in(result.out)}) {
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
        EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
        EXPECT_EQ(text.find('\x9b'), std::string::npos) << text;
    }
    EXPECT_TRUE(has_line(result.out, "    - " + shown + ": Too large \\x1b[31m")) << result.out;

    // A message that quotes the command line is escaped as well.
    const CliResult missing = run(with({"upload"}, with(assignment(), {"no\x1b]0;such\x07"
                                                                       "folder"})));
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.err, "error: Not a folder: no\\x1b]0;such\\x07folder\n");

    const CliResult json = run(with({"upload", "--json"}, with(assignment(), {"photos"})));
    EXPECT_NE(json.out.find("evil\\u001b]0;owned\\u0007\\u001b[2J"), std::string::npos) << json.out;
}

// A folder that could not be read holds photos nobody looked at: the run says so and ends with
// status 1, as for a failed photo. The program runs without the superuser's override of the
// permission bits, so the folder is closed to it even when the tests run as root.
TEST_F(CliTest, AFolderThatCouldNotBeReadEndsTheRunWithStatusOne) {
    add_photos(work_ / "photos", 1);
    lumora::testing::write_file(work_ / "photos" / "closed" / "b.jpg", make_jpeg(80, 60));
    fs::permissions(work_ / "photos" / "closed", fs::perms::none);
    CliProcess process(with({"upload"}, with(assignment(), {"photos"})), environment(),
                       work_.path(), false, true);
    const CliResult result = process.wait();
    fs::permissions(work_ / "photos" / "closed", fs::perms::owner_all);
    if (result.exit_code == CliProcess::CANNOT_BIND_PERMISSIONS) {
        GTEST_SKIP() << "the superuser's capabilities cannot be given up here, so no folder can "
                        "be closed to the program";
    }
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    EXPECT_TRUE(has_line(result.out, "  Uploaded: 1")) << result.out;
    EXPECT_TRUE(has_line(result.out, "  Failed: 0")) << result.out;
    EXPECT_TRUE(has_line(result.out, "  Folders not read (1):")) << result.out;
    EXPECT_TRUE(has_line(result.out, "    - Cannot read the folder closed: Permission denied"))
        << result.out;
    EXPECT_EQ(server_.uploaded_names("12345678", "ph@example.com"),
              (std::vector<std::string>{"IMG_0.jpg"}));
}

// A Drive link's key and token reach the service and nothing else: the output, the run log and
// a refusal that quotes the link show the folder only. The log is its owner's alone.
TEST_F(CliTest, ADriveLinksKeyAndTokenAreNeverWritten) {
    add_photos(drive_root_ / "Event", 1);
    const std::string folder = "https://drive.google.com/drive/folders/Event";
    const std::string link =
        folder + "?usp=sharing&resourcekey=0-SeCrEtKey&access_token=ya29.SeCrEt";
    const CliResult result = run(with({"drive"}, with(assignment(), {link})));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::string run_log = run_log_named_in(result.out);
    for (const std::string& text : {result.out, result.err, run_log}) {
        EXPECT_EQ(text.find("SeCrEt"), std::string::npos) << text;
    }
    EXPECT_NE(run_log.find("  Google Drive import: " + folder + "\n"), std::string::npos)
        << run_log;
    // The service itself got the whole link.
    const Json scans = server_.requests("/api/photographer/drive/scan");
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0]["json"]["folder_url"], link);

    std::string log_file;
    for (const std::string& line : lines_of(result.out)) {
        if (line.starts_with("Log: ")) log_file = line.substr(5);
    }
    EXPECT_EQ(fs::status(log_file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(fs::path(log_file).parent_path()).permissions(), fs::perms::owner_all);

    server_.script("/api/photographer/drive/scan",
                   Json::array({{{"status", 403}, {"detail", "No access to " + link}}}));
    const CliResult refused = run(with({"drive"}, with(assignment(), {link})));
    EXPECT_EQ(refused.exit_code, 3);
    EXPECT_EQ(lines_of(refused.err).front(), "error: No access to " + folder) << refused.err;
    EXPECT_EQ(refused.err.find("SeCrEt"), std::string::npos) << refused.err;
    EXPECT_EQ(run_log_named_in(refused.err).find("SeCrEt"), std::string::npos);
}

// A second camera's photo under a name this computer already sent for another photo: refused and
// listed apart, then sent under a new name on request.
TEST_F(CliTest, DifferentPhotoOfATakenNameIsRefusedThenRenamedOnRequest) {
    // The two cards hold the same file name with different sizes, 64×48 and 80×60, so the photos
    // differ.
    lumora::testing::write_file(work_ / "card1" / "DSC_0001.jpg", make_jpeg(64, 48));
    lumora::testing::write_file(work_ / "card2" / "DSC_0001.jpg", make_jpeg(80, 60));
    // The runs below depend on this one: it puts the name into the event and into the record kept
    // under home_.
    ASSERT_EQ(run(with({"upload"}, with(assignment(), {"card1"}))).exit_code, 0);

    // The second photo must count as refused, not as already uploaded; a skip would hide that it
    // was not sent.
    const CliResult refused = run(with({"upload"}, with(assignment(), {"card2"})));
    EXPECT_EQ(refused.exit_code, 1) << refused.out;
    EXPECT_TRUE(has_line(refused.out, "  Different photo, same name (not sent): 1")) << refused.out;
    EXPECT_TRUE(has_line(refused.out, "  Skipped (already uploaded): 0")) << refused.out;

    const CliResult renamed =
        run(with({"upload", "--rename-taken"}, with(assignment(), {"card2"})));
    EXPECT_EQ(renamed.exit_code, 0) << renamed.out;
    EXPECT_TRUE(has_line(renamed.out,
                         "DSC_0001.jpg goes as DSC_0001-2.jpg: the event holds a "
                         "different photo of that name."))
        << renamed.out;
    // The names are expected in byte order, where '-' comes before '.', so the renamed photo
    // stands first.
    EXPECT_EQ(server_.uploaded_names("12345678", "ph@example.com"),
              (std::vector<std::string>{"DSC_0001-2.jpg", "DSC_0001.jpg"}));

    // The setting does the same for every run.
    lumora::testing::write_file(work_ / "card3" / "DSC_0001.jpg", make_jpeg(96, 72));
    // Both DSC_0001.jpg and DSC_0001-2.jpg are taken by now, so the next free number is 3.
    const CliResult by_setting =
        run(with({"upload"}, with(assignment(), {"card3"})), {{"RENAME_TAKEN_NAMES", "1"}});
    EXPECT_EQ(by_setting.exit_code, 0) << by_setting.out;
    EXPECT_TRUE(has_line(by_setting.out,
                         "DSC_0001.jpg goes as DSC_0001-3.jpg: the event holds a "
                         "different photo of that name."))
        << by_setting.out;
}

TEST_F(CliTest, UploadPrintsTheHintTheRunsLinesAndTheReport) {
    add_photos(work_ / "photos", 4);
    // A relative folder means the folder where the command was typed.
    const CliResult result = run(with({"upload"}, with(assignment(), {"photos"})));

    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto lines = lines_of(result.out);
    // Makes sure that the fixed positions read below exist.
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], HINT);
    EXPECT_EQ(lines[1], "Checking already-uploaded photos (skip duplicates on retry)...");
    EXPECT_TRUE(has_line(result.out, "Found 4 image(s). Uploading 4 with 2 parallel worker(s)..."));
    int counted = 0;
    // A true condition adds 1, so this counts the lines that begin with "[" and report a success.
    // The numbers inside the brackets are left open, as two workers may finish in either order.
    for (const auto& line : lines)
        counted += line.rfind("[", 0) == 0 && line.find("] OK — ") != std::string::npos;
    EXPECT_EQ(counted, 4);
    // One empty line, then the report, which ends the output with the run log's name.
    const auto blank = std::find(lines.begin(), lines.end(), "");
    ASSERT_NE(blank, lines.end());
    EXPECT_EQ(*(blank + 1), "Upload summary");
    EXPECT_EQ(lines[lines.size() - 2], CLOSING);
    // The log must lie under the private HOME, which also shows that the run did not touch the
    // developer's own data folder.
    EXPECT_TRUE(lines.back().starts_with("Log: " + home_.path().string() + "/")) << lines.back();
    EXPECT_TRUE(lines.back().ends_with(".log")) << lines.back();
    EXPECT_TRUE(has_line(result.out, "  Uploaded: 4"));
    // The log holds what the output showed: the hint, every photo's line and the report.
    const std::string run_log = run_log_named_in(result.out);
    // The two spaces before the hint show that a log line has something in front of its text,
    // whereas the report is matched from the start of its lines.
    EXPECT_NE(run_log.find(std::string("  ") + HINT + "\n"), std::string::npos) << run_log;
    int logged = 0;
    for (const auto& line : lines_of(run_log)) logged += line.find("] OK — ") != std::string::npos;
    EXPECT_EQ(logged, 4) << run_log;
    EXPECT_NE(run_log.find("\n\nUpload summary\n"), std::string::npos) << run_log;
    EXPECT_NE(run_log.find("\n  Uploaded: 4\n"), std::string::npos) << run_log;
    EXPECT_TRUE(run_log.ends_with(std::string(CLOSING) + "\n")) << run_log;
    EXPECT_EQ(server_.uploaded_names("12345678", "ph@example.com").size(), 4u);

    // A second run skips them all; a failing file makes the status 1.
    lumora::testing::write_file(work_ / "photos" / "new.jpg", make_jpeg(90, 60));
    // One scripted answer is enough: four photos are skipped, so new.jpg is the only upload and
    // receives the 413.
    server_.script("/api/photographer/upload-file-fast",
                   Json::array({{{"status", 413}, {"detail", "Too large"}}}));
    // The folder is given as an absolute path this time, and the photos sent through the relative
    // one must still be recognised.
    const CliResult again =
        run(with({"upload"}, with(assignment(), {(work_ / "photos").string()})));
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_TRUE(has_line(again.out, "Skipping 4 already-uploaded file(s); 1 remaining."));
    EXPECT_TRUE(has_line(again.out, "  Failed: 1"));
    EXPECT_TRUE(has_line(again.out, "    - new.jpg: Too large"));
}

TEST_F(CliTest, UploadFailuresBeforeAndAsAWhole) {
    add_photos(work_ / "photos", 1);
    // A wrong folder is found before the service is asked: status 2, no hint and no validation
    // request.
    const CliResult missing = run(with({"upload"}, with(assignment(), {"no-such-folder"})));
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_TRUE(server_.requests("/api/photographer/validate-upload").empty());

    // This code passes validation and prints its line, but an upload needs a quality setting, so
    // the run ends as a whole with status 3.
    const CliResult no_quality =
        run({"upload", "--event-code", "44444444", "--email", "ph@example.com", "photos"});
    EXPECT_EQ(no_quality.exit_code, 3);
    EXPECT_EQ(no_quality.out, "Assigned to \"No Quality Event\" as Pat Photographer\n");
    const auto err_lines = lines_of(no_quality.err);
    // Exactly two lines, the error and the log's name; the ASSERT also guards both indexes.
    ASSERT_EQ(err_lines.size(), 2u) << no_quality.err;
    EXPECT_EQ(err_lines[0],
              "error: This event has no photo quality setting (Original / 1/2/3 MB). Ask the event "
              "admin to set Photo quality before uploading.");
    // The run's log keeps why it failed.
    EXPECT_TRUE(err_lines[1].starts_with("Log: ")) << err_lines[1];
    // The line break before "error:" shows that the log holds the error at the start of a line.
    EXPECT_NE(run_log_named_in(no_quality.err).find("\nerror: This event has no photo quality"),
              std::string::npos);
}

TEST_F(CliTest, DriveScansImportsAndLeavesNoTemporaryFolder) {
    // One of the three photos lies in "sub", so the count also shows that subfolders are scanned.
    add_photos(drive_root_ / "Event", 3);
    // The last part of the link names the folder below drive_root_ that the development service
    // serves.
    const CliResult result =
        run(with({"drive"}, with(assignment(), {"https://drive.google.com/drive/folders/Event"})));

    EXPECT_EQ(result.exit_code, 0) << result.err;
    const auto lines = lines_of(result.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], HINT);
    EXPECT_EQ(lines[1].rfind(
                  "Scanned Google Drive folder \"Event\": 3 image(s) including subfolders.", 0),
              0u)
        << lines[1];
    EXPECT_TRUE(has_line(
        result.out,
        "Download complete (3 file(s) on this PC); each is uploaded as soon as it lands…"));
    EXPECT_TRUE(has_line(result.out, "  Folder: Google Drive \"Event\""));
    EXPECT_TRUE(has_line(result.out, "  Uploaded: 3"));
    expect_report_then_log(lines);
    // TMPDIR was empty before the run and must be empty again, so the downloaded copies and their
    // folder are gone.
    EXPECT_TRUE(fs::is_empty(tmpdir_.path()));

    // The hint still appears because the assignment is checked before the link is refused.
    const CliResult bad_link =
        run(with({"drive"}, with(assignment(), {"https://example.com/folder"})));
    EXPECT_EQ(bad_link.exit_code, 3);
    EXPECT_EQ(bad_link.out, std::string(HINT) + "\n");
    EXPECT_EQ(bad_link.err.rfind("error: ", 0), 0u) << bad_link.err;

    // A folder without photos is not an error: the run still writes its report, with a total of 0
    // and status 0.
    fs::create_directories(drive_root_ / "Empty");
    const CliResult empty =
        run(with({"drive"}, with(assignment(), {"https://drive.google.com/drive/folders/Empty"})));
    EXPECT_EQ(empty.exit_code, 0);
    EXPECT_EQ(lines_of(empty.out)[1].rfind(
                  "Scanned Google Drive folder \"Empty\": no image files found.", 0),
              0u);
    EXPECT_TRUE(has_line(empty.out, "No image files found in that Google Drive folder."));
    EXPECT_TRUE(has_line(empty.out, "  Total files: 0"));
}

TEST_F(CliTest, CompressWritesTheReportAndCountsErrors) {
    add_photos(work_ / "source", 2);
    // Without --max-size the limit is 2MB, as the first line of the output shows.
    const CliResult result = run({"compress", "source", "target"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const auto lines = lines_of(result.out);
    // The exact count means that any extra line, such as a status line written into a pipe, fails
    // the test.
    ASSERT_EQ(lines.size(), 8u) << result.out;
    EXPECT_EQ(lines[0], "Compressing 2 image(s) to 2MB…");
    EXPECT_EQ(lines[1], "[1/2] IMG_0.jpg");
    EXPECT_EQ(lines[2], "[2/2] sub/IMG_1.jpg");
    EXPECT_EQ(lines[3], "");
    // The time taken follows this prefix and differs from run to run, so it is not compared.
    EXPECT_EQ(lines[4].rfind("Compressed 2 / 2 image(s) to 2MB in ", 0), 0u);
    EXPECT_EQ(lines[5], "Output folder: target");
    EXPECT_EQ(lines[6], "Errors: 0");
    EXPECT_TRUE(lines[7].starts_with("Log: ")) << lines[7];
    const std::string run_log = run_log_named_in(result.out);
    EXPECT_NE(run_log.find("  [2/2] sub/IMG_1.jpg\n"), std::string::npos) << run_log;
    // The log ends with the error count; the "Log: " line that follows it on stdout is not
    // repeated in the file.
    EXPECT_TRUE(run_log.ends_with("\nErrors: 0\n")) << run_log;
    // The target keeps the source's subfolders, so equal names in different folders do not
    // collide.
    EXPECT_TRUE(fs::exists(work_ / "target" / "sub" / "IMG_1.jpg"));

    // Bytes that do not decode and are above the limit cannot be fitted: one error, status 1.
    lumora::testing::write_file(work_ / "broken" / "x.jpg", std::string(1200000, 'x'));
    // The size is accepted in capitals too, although the help text lists it in lower case.
    const CliResult broken = run({"compress", "--max-size", "1MB", "broken", "out"});
    EXPECT_EQ(broken.exit_code, 1);
    EXPECT_TRUE(has_line(broken.out, "Errors: 1"));
    EXPECT_EQ(lines_of(broken.out)[0], "Compressing 1 image(s) to 1MB…");
}

// A damaged photo that still decodes makes the image library warn: the warnings go to the run
// log, one line for the photo, and never to the output, whether it is text or JSON, nor to
// standard error. The photo is sent (or compressed) all the same.
TEST_F(CliTest, TheImageLibrarysWarningsGoToTheRunLogAlone) {
    // Turned, so it is decoded on its way; its data ends in the middle of the picture.
    const std::string photo = make_noise_jpeg(320, 240, 95, 6);
    const std::string damaged = photo.substr(0, photo.size() / 2) + "\xff\xd9";
    struct Case {
        std::string folder;  // each its own, with a name the service does not hold yet
        std::vector<std::string> arguments;
        bool json;
    };
    const std::vector<Case> cases = {
        {"upload", with({"upload"}, with(assignment(), {"upload"})), false},
        {"json", with({"upload", "--json"}, with(assignment(), {"json"})), true},
        {"compress", {"compress", "compress", "target"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string name = c.folder + "-damaged.jpg";
        lumora::testing::write_file(work_ / c.folder / name, damaged);
        const CliResult result = run(c.arguments);
        EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
        for (const std::string& text : {result.out, result.err}) {
            EXPECT_EQ(text.find("premature end of data segment"), std::string::npos) << text;
            EXPECT_EQ(text.find("warned"), std::string::npos) << text;
        }
        const std::string run_log =
            c.json ? lumora::testing::read_file(
                         Json::parse(lines_of(result.out).back())["log"].get<std::string>())
                   : run_log_named_in(result.out);
        std::vector<std::string> warned;
        for (const std::string& line : lines_of(run_log)) {
            if (line.find(name + ": the image library warned ") != std::string::npos) {
                warned.push_back(line);
            }
        }
        ASSERT_EQ(warned.size(), 1u) << run_log;
        EXPECT_NE(warned[0].find("premature end of data segment"), std::string::npos) << warned[0];
    }
}

// Ctrl-C or SIGTERM during a slow upload: running uploads end, waiting ones never start, the
// report says so and the status is 130.
TEST_F(CliTest, CancelSignalEndsTheRunWithItsReport) {
    add_photos(work_ / "photos", 5);
    for (int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        // Clears delays that the first pass left unused, so the second starts with exactly five.
        server_.reset_faults();
        // With one worker the five uploads would take at least 7.5 seconds, which leaves ample
        // time for the signal to arrive while photos are still waiting.
        server_.script("/api/photographer/upload-file-fast", Json::array({{{"delay_ms", 1500}},
                                                                          {{"delay_ms", 1500}},
                                                                          {{"delay_ms", 1500}},
                                                                          {{"delay_ms", 1500}},
                                                                          {{"delay_ms", 1500}}}));
        // The count checked below must cover this pass alone.
        server_.clear_requests();
        CliProcess process(with({"upload"}, with(assignment(), {"photos"})),
                           environment({{"UPLOAD_WORKERS", "1"}}), work_.path());
        // Waiting for this line means the signal meets a run under way, not a program that is
        // still starting.
        ASSERT_TRUE(process.wait_for_out("Found 5 image(s)"));
        process.send(signal_number);
        const CliResult result = process.wait();

        // SIGTERM left unhandled would show as 143 (128 + 15), so 130 proves the program caught
        // it. An unhandled SIGINT also gives 130; there the status line and the report make the
        // difference.
        EXPECT_EQ(result.exit_code, 130) << result.err;
        EXPECT_TRUE(has_line(result.out, "  Status: Cancelled")) << result.out;
        expect_report_then_log(lines_of(result.out));
        EXPECT_LT(server_.requests("/api/photographer/upload-file-fast").size(), 5u);
        // Files uploaded on the first pass are skipped on the second; start clean each time.
        for (const auto& name : server_.uploaded_names("12345678", "ph@example.com")) {
            // Removes the stored photo from the service's data folder, which is laid out by event
            // code, email and file name.
            fs::remove(server_.data_dir() / "12345678" / "ph@example.com" / name);
        }
    }
}

// A watch uploads what is there, then each photo that arrives, until Ctrl-C ends it with its
// report; on a terminal its status line says what arrived.
TEST_F(CliTest, WatchUploadsArrivalsUntilCtrlC) {
    add_photos(work_ / "photos", 1);
    CliProcess process(with({"watch"}, with(assignment(), {"photos"})), environment(), work_.path(),
                       true);
    // Waits for the first photo to finish, so the next one can only be found by watching.
    ASSERT_TRUE(process.wait_for_out("[1/1] OK — IMG_0.jpg")) << process.out_so_far();
    // The photo arrives in a subfolder that did not exist when the watch began, so new folders
    // must be noticed too.
    lumora::testing::write_file(work_ / "photos" / "late" / "new.jpg", make_jpeg(70, 50));
    // Starts at "]" because the numbers before it are left open.
    ASSERT_TRUE(process.wait_for_out("] OK — late" + std::string(1, fs::path::preferred_separator) +
                                     "new.jpg"))
        << process.out_so_far();
    process.send(SIGINT);
    const CliResult result = process.wait(std::chrono::seconds(30));

    // An interrupt is the usual way to end a watch, yet the status is the same 130 as for a
    // cancelled upload.
    EXPECT_EQ(result.exit_code, 130) << result.err;
    EXPECT_TRUE(has_line(result.out, "  Status: Watch ended")) << result.out;
    // A count of 1 for both photos shows that looking at the folder again did not send anything
    // twice.
    EXPECT_EQ(server_.store_counts(),
              (std::map<std::string, int>{{"IMG_0.jpg", 1}, {"new.jpg", 1}}));
}

TEST_F(CliTest, SecondCtrlCEndsTheProcessAtOnce) {
    add_photos(work_ / "photos", 1);
    // A stalled answer keeps the upload open, so an orderly end after the first signal would have
    // to wait for it.
    server_.script("/api/photographer/upload-file-fast", Json::array({{{"stall", true}}}));
    CliProcess process(with({"upload"}, with(assignment(), {"photos"})), environment(),
                       work_.path());
    ASSERT_TRUE(process.wait_for_out("Found 1 image(s)"));
    // The photo is on its way (the service holds it) before the first signal, so the run
    // cannot end by itself.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server_.requests("/api/photographer/upload-file-fast").empty()) {
        // On a timeout the test returns here, and the destructor of `process` kills the child.
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    process.send(SIGINT);
    // Two pending signals of the same kind merge into one, so the pause lets the first be handled
    // before the second is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    process.send(SIGINT);
    const CliResult result = process.wait(std::chrono::seconds(20));
    // Had the second signal been ignored, wait() would have killed the child after 20 seconds and
    // returned 137.
    EXPECT_EQ(result.exit_code, 130);
    // The missing report tells an immediate end from the orderly cancel, which also gives 130.
    EXPECT_FALSE(has_line(result.out, "Upload summary")) << result.out;
}

TEST_F(CliTest, JsonGivesOneObjectPerRecordAndOneSummary) {
    add_photos(work_ / "photos", 3);
    const CliResult result = run(with({"upload"}, with(assignment(), {"--json", "photos"})));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const auto lines = lines_of(result.out);
    ASSERT_GE(lines.size(), 2u);
    std::vector<Json> objects;
    for (const std::string& line : lines) {
        // Any line that is not JSON by itself fails here, so the whole of stdout can be read line
        // by line.
        ASSERT_NO_THROW(objects.push_back(Json::parse(line))) << line;
    }
    // The summary must come last; the records before it are checked in the loop below.
    const Json& summary = objects.back();
    EXPECT_EQ(summary["type"], "summary");
    EXPECT_EQ(summary["uploaded"], 3);
    EXPECT_EQ(summary["failures"], Json::array());
    // The run's log is named in the summary and holds the run as text lines.
    ASSERT_TRUE(summary["log"].is_string()) << summary.dump();
    const std::string run_log = lumora::testing::read_file(summary["log"].get<std::string>());
    EXPECT_NE(run_log.find("\n  Uploaded: 3\n"), std::string::npos) << run_log;
    int uploaded = 0;
    // Stops before the last object, the summary. Writing i + 1 < size() avoids subtracting from an
    // unsigned size.
    for (std::size_t i = 0; i + 1 < objects.size(); ++i) {
        EXPECT_EQ(objects[i]["type"], "progress");
        if (objects[i]["event"] == "file_uploaded") {
            ++uploaded;
            // The record carries the text line as well, with the same "[" at its start as in plain
            // output.
            EXPECT_EQ(objects[i]["line"].get<std::string>().rfind("[", 0), 0u);
        }
    }
    EXPECT_EQ(uploaded, 3);
    // The hint is not JSON, so it goes to standard error.
    EXPECT_NE(result.err.find(HINT), std::string::npos);
}

TEST_F(CliTest, OnATerminalAStatusLineIsRedrawnBelowTheLines) {
    add_photos(work_ / "photos", 3);
    // Only stdout is a terminal here; stderr remains a pipe and is collected separately.
    CliProcess process(with({"upload"}, with(assignment(), {"photos"})), environment(),
                       work_.path(), true);
    const CliResult result = process.wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // Each redraw erases the line in place; the status shows the count and the bytes sent.
    EXPECT_NE(result.out.find("\r\033[K"), std::string::npos);
    EXPECT_NE(result.out.find(" / 3 photos · "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(" MB sent"), std::string::npos) << result.out;
    // The per-file lines stand whole, each on its own line, and the status is gone at the end.
    std::string plain;
    for (const std::string& line : lines_of(result.out)) {
        // Keeps what follows the last erase, which is what stays visible. The sequence is four
        // bytes long (return, escape, "[" and "K"), so a status, an erase and then "[1/3] OK"
        // leaves "[1/3] OK".
        const auto erased = line.rfind("\r\033[K");
        plain += (erased == std::string::npos ? line : line.substr(erased + 4)) + "\n";
    }
    EXPECT_TRUE(has_line(plain, "Found 3 image(s). Uploading 3 with 2 parallel worker(s)..."));
    // Passes only if the last status was erased, because any remains of it would stand in front of
    // the closing lines or after them.
    expect_report_then_log(lines_of(plain));
}

// A compression shows its own steady line on a terminal, below the same lines as in a pipe.
TEST_F(CliTest, OnATerminalACompressionHasAStatusLineToo) {
    add_photos(work_ / "source", 2);
    CliProcess process({"compress", "source", "target"}, environment(), work_.path(), true);
    const CliResult result = process.wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // Drawn as soon as the compression starts (then once a second) and erased at the end.
    const auto drawn = result.out.find("Compressing — ");
    ASSERT_NE(drawn, std::string::npos) << result.out;
    // Searches from the first status on for one that is followed at once by an erase, so it was
    // redrawn or removed in place.
    EXPECT_NE(result.out.find(" / 2 photos\r\033[K", drawn), std::string::npos) << result.out;
    std::string plain;
    for (const std::string& line : lines_of(result.out)) {
        // As in the upload test, only the text after the last erase counts as shown.
        const auto erased = line.rfind("\r\033[K");
        plain += (erased == std::string::npos ? line : line.substr(erased + 4)) + "\n";
    }
    const std::vector<std::string> lines = lines_of(plain);
    // The first four lines are copied below, and the rest of the output must exist as well.
    ASSERT_GE(lines.size(), 5u) << plain;
    // With the status taken out, the lines match those of the pipe test, including the empty line
    // before the result.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"Compressing 2 image(s) to 2MB…", "[1/2] IMG_0.jpg",
                                        "[2/2] sub/IMG_1.jpg", ""}));
    EXPECT_TRUE(has_line(plain, "Errors: 0"));
}

// A name from outside reaches a terminal with its control characters shown, not acted on; --json
// keeps the name as it is.
TEST_F(CliTest, OnATerminalControlCharactersInNamesShowAsEscapes) {
    // To a terminal this name holds a command that sets the window title: escape, "]0;", a text
    // and the bell character. In the source, "]" and "." end the hex escapes because they are not
    // hex digits.
    const std::string name = "evil\x1b]0;owned\x07.jpg";
    lumora::testing::write_file(work_ / "photos" / name, make_jpeg(64, 48));
    CliProcess process(with({"upload"}, with(assignment(), {"photos"})), environment(),
                       work_.path(), true);
    const CliResult result = process.wait();
    // Looks for the whole start of the title command, since the status line uses the escape
    // character for its own erasing.
    EXPECT_EQ(result.out.find("\x1b]0;"), std::string::npos);
    EXPECT_EQ(result.out.find('\x07'), std::string::npos);
    EXPECT_NE(result.out.find("evil\\x1b]0;owned\\x07.jpg"), std::string::npos) << result.out;

    const CliResult json = run(with({"upload", "--json"}, with(assignment(), {"photos"})));
    EXPECT_NE(json.out.find("evil\\u001b]0;owned\\u0007.jpg"), std::string::npos) << json.out;
}

// A line break in a name cannot forge a line in the run's log, nor in the report on a terminal.
TEST_F(CliTest, ALineBreakInANameStaysInItsLine) {
    // The part after the line break looks like a log entry, with a time, two spaces and a success
    // for a photo that does not exist.
    const std::string name = "forged\n12:00:00  [9/9] OK — fake.jpg";
    lumora::testing::write_file(work_ / "photos" / name, make_jpeg(64, 48));
    // The refusal makes the name appear in the report's list of failures as well as in its
    // progress line.
    server_.script("/api/photographer/upload-file-fast",
                   Json::array({{{"status", 413}, {"detail", "Too large"}}}));
    CliProcess process(with({"upload"}, with(assignment(), {"photos"})), environment(),
                       work_.path(), true);
    const CliResult result = process.wait();
    EXPECT_EQ(result.exit_code, 1) << result.err;
    // Here the break is a backslash followed by the letter n, two visible characters that keep the
    // name on one line.
    const std::string escaped = "forged\\n12:00:00  [9/9] OK — fake.jpg";
    EXPECT_NE(result.out.find("    - " + escaped + ": Too large"), std::string::npos) << result.out;
    const std::string run_log = run_log_named_in(result.out);
    for (const std::string& line : lines_of(run_log)) {
        // A raw line break in the log would put the forged entry at the start of a line of its
        // own.
        EXPECT_FALSE(line.starts_with("12:00:00  [9/9]")) << run_log;
    }
    EXPECT_TRUE(has_line(run_log, "    - " + escaped + ": Too large")) << run_log;
}

TEST_F(CliTest, HugeWorkerCountIsCappedWithAMessage) {
    add_photos(work_ / "photos", 2);
    // A number that is too large is lowered and reported, while a value that is no number ends the
    // program with status 2.
    const CliResult result =
        run(with({"upload"}, with(assignment(), {"photos"})), {{"UPLOAD_WORKERS", "40000"}});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(has_line(result.out,
                         "UPLOAD_WORKERS is 40000; using 32 parallel workers, the most this tool "
                         "runs at once."))
        << result.out;
    EXPECT_TRUE(has_line(result.out, "  Uploaded: 2"));
}

TEST_F(CliTest, SecondCtrlCDuringADriveImportRemovesItsTemporaryFolder) {
    add_photos(drive_root_ / "Event", 2);
    // One scripted stall for two downloads: one request is held open while the other can finish.
    server_.script("/api/photographer/drive/file", Json::array({{{"stall", true}}}));
    CliProcess process(
        with({"drive"}, with(assignment(), {"https://drive.google.com/drive/folders/Event"})),
        environment(), work_.path());
    ASSERT_TRUE(process.wait_for_out("Downloading 2 Google Drive photo(s)"));
    // One photo has landed and the other is held, so the import is halfway when the signals come.
    ASSERT_TRUE(process.wait_for_out("[1/2] Downloaded"));
    // Shows that the temporary folder is in use now; without this the last check would also pass
    // if nothing had been written there.
    EXPECT_FALSE(fs::is_empty(tmpdir_.path()));
    process.send(SIGINT);
    // The pause keeps the two interrupts from merging into one.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    process.send(SIGINT);
    const CliResult result = process.wait(std::chrono::seconds(20));
    EXPECT_EQ(result.exit_code, 130);
    // Even this immediate end must remove the downloaded copies, so cleaning up cannot depend on
    // the run finishing in order.
    EXPECT_TRUE(fs::is_empty(tmpdir_.path()));
}

}  // namespace
}  // namespace lumora::testing
