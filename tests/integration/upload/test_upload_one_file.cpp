/*
 * Uploads single photos to a local development server and checks both ends: the result the caller
 * gets, and the requests and bytes the server recorded. A test typically writes a photo into a
 * temporary folder, scripts the server's faults, builds an UploadContext through the fixture and
 * calls upload_one_file, or prepare_photo followed by a send. It then compares the stored file,
 * the request log, the progress lines and the retry waits. Table-driven tests share one server
 * between their cases, so they clear its log or the stored file where a later check depends on it.
 * The fixture's line and sleep recorders are not cleared and add up over the whole test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <vips/vips8>

#include "core/common/errors.h"
#include "core/common/sha256.h"
#include "core/net/http_failure.h"
#include "core/net/service.h"
#include "core/photo/photo_complete.h"
#include "core/upload/progress_lines.h"
#include "core/upload/upload_file.h"
#include "support/devserver_fixture.h"
#include "support/sample_images.h"
#include "support/temp_folder.h"
#include "support/upload_recorders.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string EVENT = "12345678";
const std::string EMAIL = "ph@example.com";

// The checksum PNG puts at the end of a chunk: bits are taken lowest first, the register starts as
// all ones, and the result is inverted. The nine characters "123456789" give 0xCBF43926, a quick
// check after any change here.
std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        // Subtracting the low bit from zero gives a mask of all ones when the bit is 1 and zero
        // when it is 0, so the polynomial is applied without a branch. The arithmetic has to stay
        // unsigned for that wrap to be well defined.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its numbers with the highest byte first, whatever the order of the host. 5000 is
// 0x1388 and becomes the bytes 00 00 13 88; the braces build the string from four characters, so
// leading zero bytes are kept.
std::string big_endian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// A real PNG padded with a text chunk to exactly `size` bytes.
std::string png_of_exact_size(std::size_t size) {
    const std::string png = testing::make_png(640, 480);
    // IEND carries no data, so it is just 4 bytes of length, 4 of type and 4 of checksum.
    const std::size_t iend = png.size() - 12;  // the IEND chunk closes the file
    const std::size_t overhead = 12 + 8;       // chunk frame + "Comment\0"
    // Requires size to be at least png.size() + 20, because the unsigned subtraction would wrap
    // below that. For a PNG of 20000 bytes and a size of 5000000, 4979980 letters are added: the
    // body is then 4979988 bytes, the whole chunk 4980000, and the file exactly 5000000.
    const std::string body =
        "Comment" + std::string(1, '\0') + std::string(size - png.size() - overhead, 'x');
    const std::string chunk_type = "tEXt";
    // The length counts the body alone, while the checksum covers type and body but not the
    // length. A mismatch in either would make the chunk invalid to a PNG reader.
    const std::string chunk = big_endian(static_cast<std::uint32_t>(body.size())) + chunk_type +
                              body + big_endian(crc32(chunk_type + body));
    // The chunk goes in front of IEND, since that chunk has to be the last one in a PNG.
    std::string padded = png.substr(0, iend) + chunk + png.substr(iend);
    return padded;
}

// Googletest builds a new fixture for each test, so the server, folder and recorders start fresh
// there, but not between the cases of a loop inside one test.
class UploadOneFile : public ::testing::Test {
  protected:
    // Builds the context for one call with the given quality and retry limit; the limit counts
    // repeats after the first attempt, so the default of 4 permits five. The callbacks report into
    // the fixture's recorders, and a test may still change the returned context, for example its
    // timeout or sleep function.
    UploadContext context(const std::string& quality, long long retries = 4) {
        Settings settings = server.settings();
        settings.upload_retries = retries;
        return UploadContext{EVENT,
                             EMAIL,
                             upload_quality(quality),
                             [lines = progress_lines_to(lines.callback())](ProgressEvent event) {
                                 // The line writer takes a whole progress record, so the bare
                                 // event is wrapped in one with empty figures.
                                 lines({std::move(event), {}});
                             },
                             settings,
                             sleeps.callback(),
                             {},
                             {}};
    }
    // The server files a photo by event, then by e-mail address, then by the name it was sent
    // under. Tests read this path to see what arrived, and remove it to prove that a later case
    // stored its own copy.
    fs::path stored(const std::string& name) const {
        return server.data_dir() / EVENT / EMAIL / name;
    }
    // Counts attempts, not stored photos: a request answered with a fault is in the list too, and
    // so is a second POST that a redirect sends back to the same path.
    nlohmann::json uploads() const { return server.requests(UPLOAD_FILE_PATH); }

    testing::DevServer server;
    testing::TempFolder folder;
    testing::LineRecorder lines;
    testing::SleepRecorder sleeps;
};

TEST_F(UploadOneFile, PhotosWithinTheLimitTravelUnchangedWithTheirOwnType) {
    struct Case {
        std::string quality;
        std::string name;
        std::string bytes;
        std::string type;
    };
    // One case per reason to leave a photo alone: no limit at original quality, shown with a file
    // just above 3 MB, an upright orientation of 1 together with an upper-case extension, and a
    // PNG and a WebP small enough for their limits.
    const std::vector<Case> cases = {
        {"original", "orig.jpg", testing::make_noise_jpeg_of_at_least(3 * 1048576 + 1000),
         "image/jpeg"},
        {"3mb", "upright.JPG", testing::make_jpeg(800, 600, 1), "image/jpeg"},
        {"1mb", "small.png", testing::make_png(300, 200), "image/png"},
        {"2mb", "photo.webp", testing::make_image(".webp", 300, 200), "image/webp"},
    };
    for (const Case& c : cases) {
        server.clear_requests();
        testing::write_file(folder / c.name, c.bytes);
        upload_one_file(folder / c.name, context(c.quality));
        EXPECT_EQ(testing::read_file(stored(c.name)), c.bytes) << c.name;
        const auto sent = uploads();
        // Stops the test before sent[0] is read, as indexing an empty constant JSON array is
        // undefined.
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(sent[0]["content_type"], c.type) << c.name;
        EXPECT_EQ(sent[0]["file_name"], c.name);
        EXPECT_EQ(sent[0]["file_field"], "file");
        EXPECT_EQ(sent[0]["fields"]["event_code"], EVENT);
        EXPECT_EQ(sent[0]["fields"]["email"], EMAIL);
    }
    // Checked once after the loop, which covers all four cases: no scaling was reported and no
    // retry was waited for.
    EXPECT_THAT(lines.lines(), IsEmpty());
    EXPECT_THAT(sleeps.waits(), IsEmpty());
}

TEST_F(UploadOneFile, RotatedPhotoIsSentOrientedWithTheTypeOfItsName) {
    // Orientation 6 re-encodes the photo; fitting then hands those bytes back unchanged.
    testing::write_file(folder / "turned.jpeg", testing::make_jpeg(400, 300, 6));
    upload_one_file(folder / "turned.jpeg", context("2mb"));
    const std::string sent = testing::read_file(stored("turned.jpeg"));
    const testing::ImageInfo info = testing::probe_image(sent);
    // Orientation 6 asks for a quarter turn, so the 400 by 300 picture has to arrive as 300 by
    // 400. The tag must not survive the turn, or a viewer would rotate the picture a second time.
    EXPECT_EQ(info.width, 300);
    EXPECT_EQ(info.height, 400);
    EXPECT_EQ(info.orientation, 0);
    EXPECT_EQ(uploads()[0]["content_type"], "image/jpeg");
    EXPECT_THAT(lines.lines(), IsEmpty());
}

TEST_F(UploadOneFile, LargePngIsScaledAndSentAsJpegUnderItsOwnName) {
    // 5000000 bytes is 4.768 MB of 1048576 bytes each, which is why the first progress line says
    // 4.8 with one decimal and the second 4.77 with two.
    const std::string png = png_of_exact_size(5000000);
    ASSERT_EQ(png.size(), 5000000u);
    testing::write_file(folder / "big.png", png);

    upload_one_file(folder / "big.png", context("2mb"));

    const std::string sent = testing::read_file(stored("big.png"));
    EXPECT_TRUE(testing::probe_image(sent).is_jpeg);
    EXPECT_LE(sent.size(), 2097152u);
    // The content type follows the bytes that are sent, now a JPEG, while the name keeps its .png
    // ending so that the photo is still known by its own name.
    EXPECT_EQ(uploads()[0]["content_type"], "image/jpeg");
    EXPECT_EQ(uploads()[0]["file_name"], "big.png");
    char after[32];
    // The scaled size depends on the encoder, so the expected text is worked out from the stored
    // file: 1900000 bytes would read 1.81.
    std::snprintf(after, sizeof after, "%.2f", static_cast<double>(sent.size()) / 1048576.0);
    EXPECT_THAT(lines.lines(),
                ElementsAre("Scaling big.png (4.8 MB → 2 MB)…",
                            "Scaled big.png: 4.77 MB → " + std::string(after) + " MB"));
}

// A HEIC of camera grain, larger than the leading bytes read for its header; empty where this
// build cannot make one.
std::string noise_heic(int width, int height) {
    // The empty result is a signal to the caller, which skips the case instead of failing where
    // HEIC is left out.
    if (testing::left_out_here(".heic")) return {};
    const std::string jpeg = testing::make_noise_jpeg(width, height);
    void* buffer = nullptr;
    size_t length = 0;
    vips::VImage::new_from_buffer(jpeg.data(), jpeg.size(), "")
        .write_to_buffer(".heic", &buffer, &length, vips::VImage::option()->set("Q", 90));
    // The encoder allocates the buffer and leaves it to the caller, so the bytes are copied into
    // the string before g_free releases it.
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return bytes;
}

// A photo padded with zeros beyond its end (cameras do; a copy may run to nearly 2 GB, sparse
// here) is decoded from its own bytes alone: what it holds in memory is the photo, and what goes
// out is the photo whole, turned where it must be. The original's size and digest stay the file's.
// A TIFF and a HEIC, decoded from their files, too.
TEST_F(UploadOneFile, APaddedPhotoIsReadOnlyToItsEndAndGoesOutWhole) {
    struct Case {
        std::string label;
        std::string name;
        std::string photo;
        std::uintmax_t padded_to;
        bool hash;  // a digest of 2 GB of zeros takes seconds; one smaller file shows it
        int width;  // as stored by the service
        int height;
    };
    // Two cases end one byte below the file limit, and two are padded to 3 MB, above the 2 MB
    // quality limit although the photo inside is within it. If the padding were counted, those
    // last two would be scaled and would no longer match their original bytes.
    const std::vector<Case> cases = {
        {"turned, nearly 2 GB", "padded.jpg", testing::make_jpeg(400, 300, 6),
         PHOTO_FILE_LIMIT_BYTES - 1, false, 300, 400},
        {"upright, above the limit", "padded.jpg", testing::make_noise_jpeg(800, 600), 3 * 1048576,
         true, 800, 600},
        {"tiff to fit, nearly 2 GB", "padded.tif", testing::make_image(".tif", 1200, 900),
         PHOTO_FILE_LIMIT_BYTES - 1, false, 1200, 900},
        {"heic within the limit, padded above it", "padded.heic", noise_heic(800, 600), 3 * 1048576,
         true, 800, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.photo.empty()) continue;  // a format this build cannot make
        server.clear_requests();
        const fs::path file = folder / c.name;
        testing::write_file(file, c.photo);
        // Growing a file this way fills the new part with zeros, and on a file system with sparse
        // files that takes hardly any disk space.
        fs::resize_file(file, c.padded_to);
        UploadContext run = context("2mb");
        run.hash_originals = c.hash;

        const PreparedPhoto prepared = prepare_photo(file, run);
        ASSERT_FALSE(prepared.failure);
        // An empty stored_size means the bytes to send are in prepared.data; a photo that goes out
        // straight from its file has it set instead.
        EXPECT_FALSE(prepared.stored_size);
        // Bounds the memory held by the photo's own size or the 2 MB limit, whichever is larger,
        // which a buffer of nearly 2 GB would exceed by far.
        EXPECT_LE(prepared.data.size(), std::max<std::size_t>(c.photo.size(), 2097152));
        EXPECT_EQ(prepared.original_size, c.padded_to);
        EXPECT_EQ(prepared.original_sha256, c.hash ? sha256_file_hex(file) : "");

        // The prepared photo is passed by pointer, so it has to stay alive until the call returns.
        EXPECT_EQ(upload_one_file(file, run, &prepared), SendEnd::Stored);
        const std::string stored_bytes = testing::read_file(stored(c.name));
        EXPECT_EQ(stored_bytes, prepared.data);
        const testing::ImageInfo info = testing::probe_image(stored_bytes);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.orientation, 0);
        // Neither turned nor fitted: the photo's own bytes, the zeros left behind.
        if (c.hash) {
            // The hash flag doubles as the mark of the untouched cases: it is set just for the two
            // photos that are neither turned nor fitted.
            EXPECT_EQ(stored_bytes, c.photo);
        }
        // Two cases share the name padded.jpg, so the stored copy is removed lest the next case
        // read it.
        fs::remove(stored(c.name));
        fs::remove(file);
    }
}

// A photo that goes as stored is read once, by its sending: the digest the ledger keeps is taken
// from the bytes as they go out, and stays the file's when libcurl rewinds the part for a
// redirect or a retry sends it again.
TEST_F(UploadOneFile, APhotoSentAsStoredIsHashedAsItsBytesGoOut) {
    struct Case {
        std::string label;
        nlohmann::json answers;
        bool hash;
        std::size_t posts;
    };
    // A 307 keeps the method and the body, so it costs a second POST just as the retried 503 does.
    // Both would spoil a digest that kept running across the repeat instead of starting again.
    const std::vector<Case> cases = {
        {"at once", nlohmann::json::array(), true, 1},
        {"after a 307 to the same endpoint",
         nlohmann::json::array({{{"redirect", UPLOAD_FILE_PATH}, {"status", 307}}}), true, 2},
        {"after a retried 503", nlohmann::json::array({{{"status", 503}}}), true, 2},
        {"not asked for", nlohmann::json::array(), false, 1},
    };
    const fs::path file = folder / "upright.jpg";
    testing::write_file(file, testing::make_noise_jpeg(640, 480));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server.clear_requests();
        server.script(UPLOAD_FILE_PATH, c.answers);
        UploadContext run = context("3mb");
        run.hash_originals = c.hash;
        const PreparedPhoto prepared = prepare_photo(file, run);
        ASSERT_FALSE(prepared.failure);
        ASSERT_TRUE(prepared.stored_size);
        // The digest is still empty after preparation even when it was asked for; it is filled in
        // by the sending below.
        EXPECT_EQ(prepared.original_sha256, "");

        // Serves as input and output: it points to the prepared photo, which must outlive it, and
        // upload_photo writes the original's digest and size back into it.
        PhotoSend send;
        send.path = file;
        send.name = "upright.jpg";
        send.prepared = &prepared;
        EXPECT_EQ(upload_photo(send, run), SendEnd::Stored);
        EXPECT_EQ(uploads().size(), c.posts);
        EXPECT_EQ(send.original_sha256, c.hash ? sha256_file_hex(file) : "");
        EXPECT_EQ(send.original_size, fs::file_size(file));
        fs::remove(stored("upright.jpg"));
    }
}

TEST_F(UploadOneFile, RetriedUploadScalesOnceSendsTheSameBytesAndWaitsTwoThenFour) {
    // Above the 1 MB limit of 1048576 bytes, so the photo has to be scaled before its first
    // attempt.
    testing::write_file(folder / "noise.jpg", testing::make_noise_jpeg_of_at_least(1200000));
    server.script(UPLOAD_FILE_PATH, nlohmann::json::array({{{"status", 503}}, {{"status", 503}}}));

    upload_one_file(folder / "noise.jpg", context("1mb"));

    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 3u);
    // Two failures mean two waits, each double the one before, and the third attempt succeeds.
    EXPECT_THAT(sleeps.waits(), ElementsAre(2.0, 4.0));
    EXPECT_EQ(lines.starting_with("Scaling noise.jpg (").size(), 1u);
    EXPECT_EQ(lines.starting_with("Scaled noise.jpg: ").size(), 1u);
    EXPECT_EQ(lines.lines().size(), 2u);
    const auto stored_bytes = testing::read_file(stored("noise.jpg")).size();
    for (const auto& attempt : sent) {
        EXPECT_EQ(attempt["bytes"], stored_bytes);
        EXPECT_EQ(attempt["content_type"], "image/jpeg");
    }
}

TEST_F(UploadOneFile, RetryClassificationOfAnswersAndDrops) {
    struct Case {
        std::string label;
        nlohmann::json steps;
        long long retries;
        bool succeeds;
        std::size_t attempts;
        std::vector<double> waits;
        std::string message_part;
    };
    // The waits number one fewer than the attempts, so five attempts wait 2, 4, 8 and 16 seconds.
    // An empty message_part is contained in any text, so those failing cases check only that a
    // Failure is thrown.
    const std::vector<Case> cases = {
        {"413 html is final",
         {{{"status", 413},
           {"body", "<html>Request Entity Too Large</html>"},
           {"content_type", "text/html"}}},
         4,
         false,
         1,
         {},
         "HTTP 413"},
        {"400 with Timeout is retried",
         {{{"status", 400},
           {"body", R"({"detail": "Upstream Timeout"})"},
           {"content_type", "application/json"}}},
         4,
         true,
         2,
         {2.0},
         ""},
        {"dropped connection is retried", {{{"drop", true}}}, 4, true, 2, {2.0}, ""},
        {"no retries: one attempt", {{{"status", 503}}}, 0, false, 1, {}, ""},
        {"negative retries: one attempt", {{{"status", 502}}}, -1, false, 1, {}, ""},
        {"keeps failing: five attempts",
         {{{"status", 502}},
          {{"status", 502}},
          {{"status", 502}},
          {{"status", 502}},
          {{"status", 502}}},
         4,
         false,
         5,
         {2.0, 4.0, 8.0, 16.0},
         ""},
    };
    testing::write_file(folder / "a.jpg", testing::make_jpeg(200, 150));
    for (const Case& c : cases) {
        // Drops answers left over from the previous case, which would otherwise be served to this
        // one.
        server.reset_faults();
        server.clear_requests();
        fs::remove(stored("a.jpg"));
        // The waits are compared exactly, so each case needs a recorder of its own; the fixture's
        // would still hold those of earlier cases.
        testing::SleepRecorder case_sleeps;
        UploadContext ctx = context("2mb", c.retries);
        ctx.sleep = case_sleeps.callback();
        server.script(UPLOAD_FILE_PATH, c.steps);
        // Each case on a thread of its own, like a worker: a fresh transfer connection, so that
        // the HTTP client's own reconnect on a reused connection does not hide the drop.
        std::thread worker([&] {
            // An exception that leaves a thread's function ends the whole process, so the expected
            // Failure is caught in here and not around the join.
            if (c.succeeds) {
                EXPECT_NO_THROW(upload_one_file(folder / "a.jpg", ctx)) << c.label;
            } else {
                try {
                    upload_one_file(folder / "a.jpg", ctx);
                    ADD_FAILURE() << c.label << ": expected a failure";
                } catch (const Failure& failure) {
                    EXPECT_THAT(failure.what(), HasSubstr(c.message_part)) << c.label;
                }
            }
        });
        // The join comes before the checks, as the thread uses the case, the context and the
        // recorder by reference.
        worker.join();
        EXPECT_EQ(uploads().size(), c.attempts) << c.label;
        EXPECT_EQ(case_sleeps.waits(), c.waits) << c.label;
    }
}

// Stored means a success answer to the upload's own POST; redirects stay on https.
TEST_F(UploadOneFile, CountsAsStoredOnlyOnSuccessToItsOwnPost) {
    const std::string photo = testing::make_jpeg(200, 150);
    testing::write_file(folder / "a.jpg", photo);
    const std::string turned_into_get =
        "A redirect turned the upload into a GET request, so the photo was not stored.";
    struct Case {
        std::string label;
        nlohmann::json step;
        std::string message;  // empty: stored
        std::size_t requests;
    };
    // On 301, 302 and 303 libcurl by default follows a POST with a GET. That GET goes to another
    // path and is not in uploads(), hence one request; the 307 back to the upload path repeats the
    // POST and makes two.
    const std::vector<Case> cases = {
        {"301 to a GET endpoint", {{"redirect", HEALTH_PATH}, {"status", 301}}, turned_into_get, 1},
        {"302 to a GET endpoint", {{"redirect", HEALTH_PATH}, {"status", 302}}, turned_into_get, 1},
        {"303 to a GET endpoint", {{"redirect", HEALTH_PATH}, {"status", 303}}, turned_into_get, 1},
        {"304",
         {{"status", 304}},
         "The service answered HTTP 304 instead of storing the photo, so it was not uploaded.",
         1},
        {"307 to http",
         {{"redirect", "http://127.0.0.1:9/upload"}, {"status", 307}},
         REFUSED_REDIRECT_MESSAGE,
         1},
        {"307 to the upload endpoint", {{"redirect", UPLOAD_FILE_PATH}, {"status", 307}}, "", 2},
    };
    for (const Case& c : cases) {
        server.clear_requests();
        std::filesystem::remove(stored("a.jpg"));
        server.script(UPLOAD_FILE_PATH, nlohmann::json::array({c.step}));
        if (c.message.empty()) {
            EXPECT_NO_THROW(upload_one_file(folder / "a.jpg", context("2mb"))) << c.label;
            EXPECT_EQ(testing::read_file(stored("a.jpg")), photo) << c.label;
        } else {
            try {
                upload_one_file(folder / "a.jpg", context("2mb"));
                ADD_FAILURE() << c.label << ": expected a failure";
            } catch (const Failure& failure) {
                EXPECT_EQ(std::string(failure.what()), c.message) << c.label;
            }
            // Relies on the removal at the top of the loop, and shows that the reported failure is
            // true on the server as well.
            EXPECT_FALSE(fs::exists(stored("a.jpg"))) << c.label;
        }
        EXPECT_EQ(uploads().size(), c.requests) << c.label;
    }
    // The context allows four retries, yet none was used: these answers are final.
    EXPECT_THAT(sleeps.waits(), IsEmpty());
}

TEST_F(UploadOneFile, DrippingAnswerEndsAtTheDeadline) {
    testing::write_file(folder / "a.jpg", testing::make_jpeg(200, 150));
    server.script(UPLOAD_FILE_PATH, nlohmann::json::array({{{"drip", 4}}}));
    // With no retries the measured time is that of a single attempt.
    UploadContext ctx = context("2mb", 0);
    ctx.timeout_override_seconds = 2.0;
    const auto start = std::chrono::steady_clock::now();
    try {
        upload_one_file(folder / "a.jpg", ctx);
        // FAIL returns from the test and by default throws nothing, so the handler below sees only
        // what the upload threw.
        FAIL() << "expected a time-out";
    } catch (const Failure& failure) {
        EXPECT_THAT(failure.what(), HasSubstr("timed out"));
    }
    // Leaves six seconds of slack over the 2 second timeout for a slow machine. The steady clock
    // is not moved by changes to the system time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

TEST_F(UploadOneFile, StalledServiceFailsWithATimeOutAfterTheShortenedTimeOut) {
    testing::write_file(folder / "a.jpg", testing::make_jpeg(200, 150));
    server.script(UPLOAD_FILE_PATH, nlohmann::json::array({{{"stall", true}}}));
    UploadContext ctx = context("2mb", 0);
    // Shortens the wait to one second so that a service that does not answer costs the test little
    // time.
    ctx.timeout_override_seconds = 1.0;
    try {
        upload_one_file(folder / "a.jpg", ctx);
        FAIL() << "expected a time-out";
    } catch (const Failure& failure) {
        EXPECT_THAT(failure.what(), HasSubstr("timed out"));
    }
}

TEST_F(UploadOneFile, UnreadableFileFailsAtOnceWithTheSystemMessage) {
    struct Case {
        std::string label;
        fs::path path;
        std::string message;
    };
    // A directory with a photo's extension, so that its name alone does not give it away.
    fs::create_directories(folder / "folder.jpg");
    testing::write_file(folder / "empty.jpg", "");
    // The first two texts are the system's messages for ENOENT and EISDIR; an empty file can be
    // read without an error, so it has a message of its own.
    const std::vector<Case> cases = {
        {"missing", folder / "gone.jpg", "No such file or directory"},
        {"a folder in its place", folder / "folder.jpg", "Is a directory"},
        {"empty", folder / "empty.jpg", "The file is empty."},
    };
    for (const Case& c : cases) {
        try {
            upload_one_file(c.path, context("2mb"));
            ADD_FAILURE() << c.label << ": expected a failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()), c.message) << c.label;
        }
    }
    EXPECT_TRUE(uploads().empty());
    EXPECT_THAT(sleeps.waits(), IsEmpty());
}

// Only whole photos leave: bytes that are no photo, or a photo cut short, fail before anything is
// scaled or sent, within the limit or above it, and are not retried.
TEST_F(UploadOneFile, NoPhotoOrAnIncompleteOneFailsWithoutRetry) {
    const std::string whole = testing::make_jpeg(200, 150);
    struct Case {
        std::string label;
        std::string bytes;
        std::string quality;
        std::string message_part;
    };
    // A JPEG ends with a two-byte end marker, so the last case loses little more than that and
    // must still be noticed, even at original quality where nothing is scaled. The first case is
    // above the 1 MB limit and must fail before scaling starts.
    const std::vector<Case> cases = {
        {"bytes above the limit", std::string(1200000, 'z'), "1mb", ""},
        {"text within the limit", "hello, this is no photo", "2mb", ""},
        {"html", "<html><body>Not found</body></html>", "2mb", ""},
        {"a cut JPEG", whole.substr(0, whole.size() / 2), "2mb", PHOTO_ENDS_EARLY},
        {"a cut JPEG at original size", whole.substr(0, whole.size() - 2), "original",
         PHOTO_ENDS_EARLY},
    };
    for (const Case& c : cases) {
        testing::write_file(folder / "broken.jpg", c.bytes);
        try {
            upload_one_file(folder / "broken.jpg", context(c.quality));
            ADD_FAILURE() << c.label << ": expected a failure";
        } catch (const Failure& failure) {
            EXPECT_THAT(failure.what(), HasSubstr(c.message_part)) << c.label;
        }
    }
    EXPECT_THAT(lines.lines(), IsEmpty());
    EXPECT_TRUE(uploads().empty());
    EXPECT_THAT(sleeps.waits(), IsEmpty());
}

}  // namespace
}  // namespace lumora
