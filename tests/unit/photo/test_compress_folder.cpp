/*
 * Runs compress_folder and unique_output_path on real temporary folders and checks the files
 * written, the progress records sent and the summary returned. The CompressFolder fixture gives
 * each run a hand-made wall clock, which fixes the stamps in output names, and a steady clock that
 * moves half a second per reading. Its run() stores the records and the log lines made from them,
 * so the tests can check their order as well as the result. Time zone, clock and thread count are
 * set by the tests, which makes names and lines exact enough to compare literally.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/errors.h"
#include "core/common/stale_leftovers.h"
#include "core/photo/folder_compress.h"
#include "core/photo/photo_complete.h"
#include "core/upload/progress_lines.h"
#include "support/permission_bound.h"
#include "support/sample_images.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// The photo an event names; empty for an event that names none.
std::string file_of(const ProgressEvent& event) {
    return std::visit(
        [](const auto& happened) -> std::string {
            // The test for a file member is settled at compile time for each event type, so an
            // event without one still compiles and takes the empty branch.
            if constexpr (requires { happened.file; }) {
                return happened.file;
            } else {
                return {};
            }
        },
        event);
}
using testing::probe_image;

// A binary megabyte, 1048576 bytes, which is also the bound that LargePhotosFitTheChosenSize sets
// for the 1MB choice.
constexpr long long MB = 1048576;

// A wall clock that starts at 2026-01-02 03:04:05 UTC and moves `step` per reading.
struct SteppingClock {
    system_clock::time_point now =
        sys_days{year{2026} / 1 / 2} + hours(3) + minutes(4) + seconds(5);
    milliseconds step{0};
    int readings = 0;
    // The returned function points back at this clock, so the clock must outlive it. A reading
    // gives the time before the step is added: with a step of 2500 ms the first two readings are
    // 03:04:05 and 03:04:07.5.
    WallClockFn fn() {
        return [this] {
            ++readings;
            auto value = now;
            now += step;
            return value;
        };
    }
};

class CompressFolder : public ::testing::Test {
  protected:
    // Pins the time zone so that a stamp made from the clock reads 20260102-030405 on any machine.
    // The C library takes up the changed TZ when tzset is called.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }

    // The run's records, and the log lines they make.
    CompressSummary run(const fs::path& source, const fs::path& target, const char* key = "2mb",
                        CancelFn cancel = {}, int threads = 0) {
        // Cleared first, so that a test with several runs sees only the latest one. If the run
        // throws, what was reported before the failure stays here to be checked.
        lines.clear();
        records.clear();
        const auto on_record = [this](const ProgressRecord& record) {
            records.push_back(record);
            // Some records make no line. A clean run over three photos sends eight records (a
            // start, two per photo and a final status) but logs only four lines.
            if (std::optional<std::string> line = format_progress_line(record)) {
                lines.push_back(*line);
            }
        };
        // An empty CancelFn is replaced by one that answers no. The last argument is the steady
        // clock: it adds before it returns, so a new fixture's first reading is 100.5 and its
        // second 101.0.
        return compress_folder(
            source, target, key, on_record, cancel ? cancel : [] { return false; }, clock.fn(),
            threads, [this] { return steady_seconds_read += 0.5; });
    }

    // Gives paths relative to the root, with forward slashes, and sorts them because directory
    // iteration has no fixed order. The sort goes by byte value: capitals come before small
    // letters, and a.jpg comes before a_2026... because a dot sorts before an underscore. Folders
    // are not listed, and a root that does not exist throws.
    std::vector<std::string> files_below(const fs::path& root) {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) {
                names.push_back(entry.path().lexically_relative(root).generic_string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::TempFolder folder;
    SteppingClock clock;
    double steady_seconds_read = 100;  // moves half a second per reading
    std::vector<std::string> lines;
    std::vector<ProgressRecord> records;
};

// A source without photos is not an error. The run logs one line, spends no time by its own
// account and must not even make the target folder.
TEST_F(CompressFolder, EmptySourceReportsAndCreatesNothing) {
    fs::create_directories(folder / "src/sub");
    testing::write_file(folder / "src/readme.txt", "not an image");
    CompressSummary summary = run(folder / "src", folder / "out");
    EXPECT_EQ(lines,
              std::vector<std::string>{"No image files found in the selected source folder."});
    EXPECT_EQ(summary.total_files, 0);
    EXPECT_EQ(summary.processed, 0);
    EXPECT_EQ(summary.errors, 0);
    EXPECT_EQ(summary.elapsed_seconds, 0);
    EXPECT_FALSE(fs::exists(folder / "out"));
}

TEST_F(CompressFolder, KeepsSubfoldersAndStampsNamesThatExist) {
    testing::write_file(folder / "src/a.jpg", testing::make_jpeg(120, 90));
    testing::write_file(folder / "src/a.png", testing::make_png(120, 90, true));
    testing::write_file(folder / "src/holiday/IMG_1.PNG", testing::make_png(60, 40));
    testing::write_file(folder / "src/holiday/notes.txt", "skip me");

    CompressSummary summary = run(folder / "src", folder / "out", "2mb");
    const std::vector<std::string> expected_lines = {"Compressing 3 image(s) to 2MB\u2026",
                                                     "[1/3] a.jpg", "[2/3] a.png",
                                                     "[3/3] holiday/IMG_1.PNG"};
    EXPECT_EQ(lines, expected_lines);
    EXPECT_EQ(summary.total_files, 3);
    EXPECT_EQ(summary.processed, 3);
    EXPECT_EQ(summary.errors, 0);
    // Photos are handled in path order. a.jpg comes first and takes the plain name; a.png wants
    // a.jpg too and gets the stamped one.
    const std::vector<std::string> expected_files = {"a.jpg", "a_20260102-030405.jpg",
                                                     "holiday/IMG_1.jpg"};
    EXPECT_EQ(files_below(folder / "out"), expected_files);
    for (const std::string& name : expected_files) {
        EXPECT_TRUE(probe_image(testing::read_file(folder / "out" / name)).is_jpeg) << name;
    }
    // JPEG has no alpha channel, so the output made from a.png must have exactly three bands.
    EXPECT_EQ(probe_image(testing::read_file(folder / "out/a_20260102-030405.jpg")).bands, 3);

    // A second run in the same second: stamped names, counted on; nothing earlier changes.
    std::string first = testing::read_file(folder / "out/a.jpg");
    run(folder / "src", folder / "out", "2mb");
    // In the second run a.jpg finds both the plain and the stamped name taken and counts on to _2,
    // then a.png gets _3; the counter starts at 2. IMG_1 finds only its plain name taken, so the
    // stamp is enough.
    const std::vector<std::string> after_second = {"a.jpg",
                                                   "a_20260102-030405.jpg",
                                                   "a_20260102-030405_2.jpg",
                                                   "a_20260102-030405_3.jpg",
                                                   "holiday/IMG_1.jpg",
                                                   "holiday/IMG_1_20260102-030405.jpg"};
    EXPECT_EQ(files_below(folder / "out"), after_second);
    EXPECT_EQ(testing::read_file(folder / "out/a.jpg"), first);
}

TEST_F(CompressFolder, NeverWritesOverASourceWhenTheTargetIsTheSourceOrInsideIt) {
    std::string photo = testing::make_jpeg(120, 90, 0, 40);
    std::string png = testing::make_png(50, 50);
    testing::write_file(folder / "src/a.jpg", photo);
    testing::write_file(folder / "src/b.png", png);

    CompressSummary same = run(folder / "src", folder / "src");
    EXPECT_EQ(same.processed, 2);
    EXPECT_EQ(testing::read_file(folder / "src/a.jpg"), photo);
    // The source a.jpg already holds the name its own output wants, so that output is stamped.
    // b.png wants b.jpg, which is free, and stays beside it untouched.
    EXPECT_EQ(files_below(folder / "src"),
              (std::vector<std::string>{"a.jpg", "a_20260102-030405.jpg", "b.jpg", "b.png"}));

    CompressSummary inside = run(folder / "src", folder / "src/out");
    // The first run left four photos in src: a.jpg, its stamped copy, b.jpg and b.png.
    EXPECT_EQ(inside.total_files, 4);  // the list is taken before anything is written
    EXPECT_EQ(inside.processed, 4);
    EXPECT_EQ(testing::read_file(folder / "src/a.jpg"), photo);
    EXPECT_EQ(testing::read_file(folder / "src/b.png"), png);
    // One output for each of the four listed photos. b.jpg and b.png both want b.jpg, so one of
    // them is stamped instead of replacing the other.
    EXPECT_EQ(files_below(folder / "src/out").size(), 4u);
}

TEST_F(CompressFolder, SkipsBadImagesAndGoesOn) {
    testing::write_file(folder / "src/1_good.jpg", testing::make_jpeg(80, 60));
    testing::write_file(folder / "src/2_empty.jpg", "");
    testing::write_file(folder / "src/3_fake.png", "this is text, not a picture");
    testing::write_file(folder / "src/4_truncated.jpg",
                        testing::make_noise_jpeg(400, 300).substr(0, 20000));
    // Ten bytes over the 1mb limit, so an undecodable file above the limit is covered as well as
    // the tiny fake before it.
    testing::write_file(folder / "src/5_large_fake.heic", std::string(MB + 10, 'h'));
    testing::write_file(folder / "src/6_good.webp", testing::make_image(".webp", 80, 60));

    CompressSummary summary = run(folder / "src", folder / "out", "1mb");
    EXPECT_EQ(summary.total_files, 6);
    EXPECT_EQ(summary.processed, 2);
    EXPECT_EQ(summary.errors, 4);
    EXPECT_EQ(files_below(folder / "out"), (std::vector<std::string>{"1_good.jpg", "6_good.jpg"}));
    std::vector<std::string> skipped;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("Skipped ", 0) == 0) {
            skipped.push_back(lines[i].substr(0, lines[i].find(':')));
            // The colon and the space after it take two characters, so a longer line has at least
            // one character of message.
            EXPECT_GT(lines[i].size(), lines[i].find(':') + 2) << "a message follows the name";
            // The line that announces the run comes first in the log, so a skipped line has one
            // before it.
            EXPECT_EQ(lines[i - 1].rfind("[", 0), 0u) << "its numbered line comes first";
        }
    }
    EXPECT_EQ(skipped,
              (std::vector<std::string>{"Skipped 2_empty.jpg", "Skipped 3_fake.png",
                                        "Skipped 4_truncated.jpg", "Skipped 5_large_fake.heic"}));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Skipped 2_empty.jpg: The file is empty."),
              lines.end());
}

// The records count photos as they end and carry each one's sizes; the window's bar and status
// line are made from them.
TEST_F(CompressFolder, RecordsCountThePhotosAndCarryTheirSizes) {
    const std::string photo = testing::make_noise_jpeg(200, 150);
    testing::write_file(folder / "src/1_good.jpg", photo);
    testing::write_file(folder / "src/2_empty.jpg", "");
    testing::write_file(folder / "src/sub/3_good.png", testing::make_png(60, 40));

    CompressSummary summary = run(folder / "src", folder / "out");
    ASSERT_EQ(summary.processed, 2);
    struct Expected {
        std::string_view event;
        RunPhase phase;
        long long done, failed;
        std::string file;
    };
    // The done count includes failed photos: skipping 2_empty.jpg moves done from 1 to 2 and
    // failed from 0 to 1. The photos that came through are the difference, 3 - 1 = 2 at the end.
    // The record that opens a photo still carries the counts from before it.
    const std::vector<Expected> expected = {
        {"compress_starting", RunPhase::Compressing, 0, 0, ""},
        {"compressing_file", RunPhase::Compressing, 0, 0, "1_good.jpg"},
        {"file_compressed", RunPhase::Compressing, 1, 0, "1_good.jpg"},
        {"compressing_file", RunPhase::Compressing, 1, 0, "2_empty.jpg"},
        {"compress_skipped", RunPhase::Compressing, 2, 1, "2_empty.jpg"},
        {"compressing_file", RunPhase::Compressing, 2, 1, "sub/3_good.png"},
        {"file_compressed", RunPhase::Compressing, 3, 1, "sub/3_good.png"},
        {"status", RunPhase::Finished, 3, 1, ""},
    };
    // Stops the test on a mismatch, because the loop below uses the same index for both lists.
    ASSERT_EQ(records.size(), expected.size());
    double elapsed_before = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        const ProgressRecord& record = records[i];
        const RunFigures& figures = record.figures;
        EXPECT_EQ(event_name(record.event), expected[i].event);
        EXPECT_EQ(figures.phase, expected[i].phase);
        EXPECT_EQ(figures.counts.done, expected[i].done);
        EXPECT_EQ(figures.counts.failed, expected[i].failed);
        EXPECT_EQ(figures.counts.total, 3);
        EXPECT_EQ(file_of(record.event), expected[i].file);
        // On the run's own clock, from its start.
        EXPECT_GT(figures.elapsed_seconds, elapsed_before);
        elapsed_before = figures.elapsed_seconds;
    }
    // The run's start and its first record are one reading of the steady clock apart, hence half a
    // second. The strict rise checked above means that each record takes a fresh reading.
    EXPECT_EQ(records[0].figures.elapsed_seconds, 0.5);
    // std::get throws when the variant holds another event, so each kind is asserted before it is
    // taken out.
    ASSERT_TRUE(is_event<progress::CompressSkipped>(records[4].event));
    EXPECT_EQ(std::get<progress::CompressSkipped>(records[4].event).error, "The file is empty.");
    ASSERT_TRUE(is_event<progress::FileCompressed>(records[2].event));
    ASSERT_TRUE(is_event<progress::FileCompressed>(records[6].event));
    const auto& first = std::get<progress::FileCompressed>(records[2].event);
    const auto& last = std::get<progress::FileCompressed>(records[6].event);
    EXPECT_EQ(first.size_before, static_cast<long long>(photo.size()));
    // The reported size must be that of the file as it lies in the target.
    EXPECT_EQ(first.size_after, static_cast<long long>(fs::file_size(folder / "out/1_good.jpg")));
    EXPECT_EQ(last.size_after,
              static_cast<long long>(fs::file_size(folder / "out/sub/3_good.jpg")));
    EXPECT_GT(last.size_before, 0);
}

TEST_F(CompressFolder, UnreadableFilesAndFoldersAreReportedAndCounted) {
#ifdef _WIN32
    GTEST_SKIP() << "locks files with POSIX permission bits, which Windows does not have";
#endif
    testing::write_file(folder / "src/a.jpg", testing::make_jpeg(40, 30));
    testing::write_file(folder / "src/locked.jpg", testing::make_jpeg(40, 30));
    testing::write_file(folder / "src/closed/b.jpg", testing::make_jpeg(40, 30));
    testing::write_file(folder / "src/deeper/closed/c.jpg", testing::make_jpeg(40, 30));
    testing::write_file(folder / "src/open/d.jpg", testing::make_jpeg(40, 30));
    fs::permissions(folder / "src/locked.jpg", fs::perms::none);
    fs::permissions(folder / "src/closed", fs::perms::none);
    // Write permission alone does not allow a folder to be listed, so this one must be reported
    // just like the folder with no permissions at all, and with its path from the source root.
    fs::permissions(folder / "src/deeper/closed", fs::perms::owner_write);

    CompressSummary summary;
    // Permission bits do not hold back a root process, so the run goes through this helper instead
    // of being called directly.
    testing::run_bound_by_permissions([&] { summary = run(folder / "src", folder / "out"); });
    // Only a.jpg, locked.jpg and open/d.jpg are found; the photos inside the closed folders never
    // enter the total. The three errors are the two folders and locked.jpg, so processed and
    // errors together can exceed the total.
    EXPECT_EQ(summary.total_files, 3);
    EXPECT_EQ(summary.processed, 2);
    EXPECT_EQ(summary.errors, 3);
    // Folders are reported while the source is being listed, hence before the line that gives the
    // number of photos.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string>{"Cannot read the folder closed: Permission denied",
                                        "Cannot read the folder deeper/closed: Permission denied",
                                        "Compressing 3 image(s) to 2MB\u2026"}));
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Skipped locked.jpg: Cannot read the file: Permission denied"),
              lines.end());
    EXPECT_EQ(files_below(folder / "out"), (std::vector<std::string>{"a.jpg", "open/d.jpg"}));
}

TEST_F(CompressFolder, OutputNameThatCannotBeMadeFailsThatPhotoAndTheRunEnds) {
#ifdef _WIN32
    GTEST_SKIP() << "built on Linux's 255-byte name limit, its messages and POSIX permission bits";
#endif
    // 240 bytes of stem: the name fits, the stamped name (20 bytes more) does not.
    const std::string stem(240, 'n');
    // The plain name has 244 bytes and the stamped one 260, against a limit of 255. The message
    // names the stamped name, as that is the one that cannot be used.
    const std::string too_long = "Skipped " + stem + ".jpg: Cannot use the output name " + stem +
                                 "_20260102-030405.jpg: File name too long";
    testing::write_file(folder / "src" / (stem + ".jpg"), testing::make_jpeg(40, 30));
    testing::write_file(folder / "src/short.png", testing::make_png(40, 30));
    auto has_line = [this](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    {
        SCOPED_TRACE("a second run into the same target");
        EXPECT_EQ(run(folder / "src", folder / "out").processed, 2);
        // Both plain names are now taken. short.png moves on to its stamped name, while the long
        // one has no usable name left and fails alone.
        CompressSummary again = run(folder / "src", folder / "out");
        EXPECT_EQ(again.processed, 1);
        EXPECT_EQ(again.errors, 1);
        EXPECT_TRUE(has_line(too_long));
    }
    {
        SCOPED_TRACE("the target is the source");
        // The long photo is itself the file that holds its output name, so it needs a stamp at
        // once. short.png finds short.jpg free and writes it into the source folder.
        CompressSummary same = run(folder / "src", folder / "src");
        EXPECT_EQ(same.processed, 1);
        EXPECT_EQ(same.errors, 1);
        EXPECT_TRUE(has_line(too_long));
    }
    {
        SCOPED_TRACE("a target folder without search permission");
        fs::create_directories(folder / "closed");
        // Without the execute bit a folder can be listed, but no name inside it can be looked up,
        // so even asking whether an output name is free fails.
        fs::permissions(folder / "closed", fs::perms::owner_read | fs::perms::owner_write);
        CompressSummary closed;
        testing::run_bound_by_permissions([&] { closed = run(folder / "src", folder / "closed"); });
        EXPECT_EQ(closed.processed, 0);
        // Compared with the total instead of a fixed number, because the block before this one
        // added short.jpg to the source.
        EXPECT_EQ(closed.errors, closed.total_files);
        EXPECT_TRUE(
            has_line("Skipped short.png: Cannot use the output name short.jpg: "
                     "Permission denied"));
    }
}

TEST_F(CompressFolder, LeavesNoHiddenFilesBehind) {
    testing::write_file(folder / "src/a.png", testing::make_png(40, 30));
    testing::write_file(folder / "src/sub/b.png", testing::make_png(40, 30));
    EXPECT_EQ(run(folder / "src", folder / "out").processed, 2);
    // The listing includes names that start with a dot, so a temporary file left in the target
    // would show up here.
    EXPECT_EQ(files_below(folder / "out"), (std::vector<std::string>{"a.jpg", "sub/b.jpg"}));
}

// A killed run's hidden files in the target go at the next run, with one line; a live
// writer's stay.
TEST_F(CompressFolder, HiddenFilesOfAKilledRunAreRemovedAtTheStart) {
    testing::write_file(folder / "src/a.png", testing::make_png(40, 30));
    // Carries the id of this test's own process, which is running, so the file counts as one still
    // being written.
    const std::string live = ".lumora-" + std::to_string(own_process_id()) + "-1-0.part";
    // 1073741824 is above the highest process id Linux gives out (4194304), so no running process
    // can own this file. It lies in a subfolder, which the clean-up must reach too.
    testing::write_file(folder / "out/sub/.lumora-1073741824-5-0.part", "half a photo");
    testing::write_file(folder / "out" / live, "being written");

    EXPECT_EQ(run(folder / "src", folder / "out").processed, 1);

    EXPECT_EQ(files_below(folder / "out"), (std::vector<std::string>{live, "a.jpg"}));
    // The count is 1 because the live writer's file is neither removed nor counted. The line comes
    // before the one that announces the run.
    EXPECT_EQ(lines.front(), leftovers_removed_line(1));
}

TEST_F(CompressFolder, ATargetThatCannotBeMadeFailsTheRunAsAWhole) {
    testing::write_file(folder / "src/a.jpg", testing::make_jpeg(40, 30));
    testing::write_file(folder / "src/b/c.jpg", testing::make_jpeg(40, 30));
    // A regular file in place of a parent folder makes it impossible to create blocker/out.
    testing::write_file(folder / "blocker", "a file where the target folder should be");
    try {
        run(folder / "src", folder / "blocker/out");
        // FAIL records the failure and returns from the test; by default it does not throw, so the
        // handler below sees only what run() threw.
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(std::string(failure.what()).rfind("Cannot create the folder ", 0), 0u)
            << failure.what();
    }
    // A numbered line would mean that a photo had been started. The run has to fail before that,
    // not once for each photo.
    for (const std::string& line : lines) EXPECT_NE(line.rfind("[", 0), 0u) << line;
}

TEST_F(CompressFolder, CancelStopsBeforeTheNextImage) {
    for (int i = 0; i < 10; ++i) {
        testing::write_file(folder / "src" / ("p" + std::to_string(i) + ".png"),
                            testing::make_png(30, 20));
    }
    // On one thread, and with photos prepared ahead on several.
    for (int threads : {1, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        fs::path out = folder / ("out" + std::to_string(threads));
        // Counts how often the run asks whether to stop. Asks 1 to 4 answer no, and p0 to p3 are
        // handled; the fifth answers yes, before p4. This holds only if the run asks once per
        // photo, on several threads as well as on one.
        int asked = 0;
        // The cancel button is pressed while image 4 is in hand.
        CompressSummary summary = run(
            folder / "src", out, "1mb", [&] { return ++asked > 4; }, threads);
        EXPECT_EQ(summary.total_files, 10);
        EXPECT_EQ(summary.processed, 4);
        EXPECT_EQ(lines.back(), "[4/10] p3.png");
        // A cancelled run also ends in the Finished phase. What shows that it was cut short is the
        // done count of 4 against a total of 10.
        EXPECT_EQ(records.back().figures.phase, RunPhase::Finished);
        EXPECT_EQ(records.back().figures.counts.done, 4);
        EXPECT_EQ(records.back().figures.counts.total, 10);
        std::string report = format_compress_summary(summary, "1mb", out);
        // The wall clock has a step of zero here, so the elapsed time is 0s. The key 1mb is shown
        // as 1MB.
        EXPECT_EQ(report.substr(0, report.find('\n')), "Compressed 4 / 10 image(s) to 1MB in 0s.");
        // Only whole outputs of the photos handled, none of those prepared beyond them.
        ASSERT_EQ(files_below(out),
                  (std::vector<std::string>{"p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg"}));
        for (const std::string& name : files_below(out)) {
            // Reading back the source width of 30 shows that the file is a readable picture, not
            // just a name in the folder.
            EXPECT_EQ(probe_image(testing::read_file(out / name)).width, 30) << name;
        }
    }
}

// Source trees whose runs must come out the same on one thread and on several.
struct TreeCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> sources;  // relative path, bytes
    std::vector<std::string> existing_outputs;                 // already in the target
};

// In the colliding case a.jpg and its stamped form already exist, so the three photos named a get
// the counters 2, 3 and 4. Which photo gets which number must follow the order of the sources, not
// the order in which threads finish.
std::vector<TreeCase> tree_cases() {
    // 1310720 bytes, a quarter above the 1mb limit used below, so this photo cannot keep its size.
    std::string large = testing::make_noise_jpeg_of_at_least(MB + MB / 4);
    return {
        {"nested",
         {{"a.jpg", testing::make_jpeg(80, 60)},
          {"b/c.png", testing::make_png(70, 50, true)},
          {"b/d/e.webp", testing::make_image(".webp", 60, 40)},
          {"b/d/large.jpg", large},
          {"b/f.tif", testing::make_image(".tif", 50, 40)},
          {"z.jpg", testing::make_jpeg(40, 30, 6)}},
         {}},
        {"undecodable files",
         {{"1_good.jpg", testing::make_jpeg(80, 60)},
          {"2_empty.jpg", ""},
          {"3_fake.png", "this is text, not a picture"},
          {"4_truncated.jpg", large.substr(0, 20000)},
          {"5_large_fake.heic", std::string(MB + 10, 'h')},
          {"6_large.jpg", large},
          {"7_good.webp", testing::make_image(".webp", 80, 60)}},
         {}},
        {"names that collide",
         {{"a.jpg", testing::make_jpeg(80, 60)},
          {"a.png", testing::make_png(80, 60)},
          {"a.webp", testing::make_image(".webp", 80, 60)},
          {"sub/x.jpeg", large},
          {"sub/x.JPG", testing::make_jpeg(50, 40)}},
         {"a.jpg", "a_20260102-030405.jpg", "sub/x.jpg"}},
    };
}

TEST_F(CompressFolder, SeveralThreadsGiveTheLinesAndFilesOfOne) {
    for (const TreeCase& c : tree_cases()) {
        SCOPED_TRACE(c.name);
        fs::path source = folder / c.name / "src";
        for (const auto& [relative, bytes] : c.sources)
            testing::write_file(source / relative, bytes);
        std::map<int, std::vector<std::string>> lines_by_threads;
        std::map<int, std::map<std::string, std::string>> files_by_threads;
        for (int threads : {1, 4}) {
            // Each thread count writes to its own target; in a shared one the second run would
            // find the first run's names taken.
            fs::path out = folder / c.name / ("out" + std::to_string(threads));
            for (const std::string& existing : c.existing_outputs) {
                testing::write_file(out / existing, "an earlier output");
            }
            // Stamps become part of the file names, so both runs must start from the same instant
            // to be comparable.
            clock = SteppingClock{};
            run(source, out, "1mb", {}, threads);
            lines_by_threads[threads] = lines;
            for (const std::string& name : files_below(out)) {
                files_by_threads[threads][name] = testing::read_file(out / name);
            }
        }
        EXPECT_EQ(lines_by_threads[4], lines_by_threads[1]);
        EXPECT_EQ(files_by_threads[4], files_by_threads[1]);
        // More files than were put there beforehand proves that the runs wrote something. Two runs
        // that wrote nothing would pass the comparisons above as well.
        EXPECT_GT(files_by_threads[1].size(), c.existing_outputs.size());
    }
}

TEST_F(CompressFolder, ElapsedTimeIsWallClockAndNeverNegative) {
    testing::write_file(folder / "src/a.png", testing::make_png(30, 20));
    clock.step = milliseconds(2500);
    CompressSummary forward = run(folder / "src", folder / "out");
    // One step of the clock, so it is read just twice, at the start and at the end. A further
    // reading in between would make this 5 seconds.
    EXPECT_DOUBLE_EQ(forward.elapsed_seconds, 2.5);

    clock.step = milliseconds(-5000);  // the wall clock is set back during the run
    CompressSummary backward = run(folder / "src", folder / "out");
    // The end now reads earlier than the start, and the negative difference is reported as 0. The
    // stamp needed for the taken a.jpg may read the clock as well, which only moves it further
    // back.
    EXPECT_EQ(backward.elapsed_seconds, 0);
}

TEST_F(CompressFolder, ReportShowsTheFolderAsChosen) {
#ifdef _WIN32
    GTEST_SKIP() << "shows the folder through a symbolic link; Windows makes symbolic links only "
                    "with a privilege that ordinary users lack (Wine not at all)";
#endif
    fs::create_directories(folder / "real");
    fs::create_symlink(folder / "real", folder / "link");
    testing::write_file(folder / "src/a.png", testing::make_png(30, 20));
    CompressSummary summary = run(folder / "src", folder / "link/out", "3mb");
    // The output really lands behind the link, yet the report below must print the path through
    // the link, not the resolved one.
    EXPECT_TRUE(fs::exists(folder / "real/out/a.jpg"));
    // Set by hand to show that seconds are cut off, not rounded: 7.9 is printed as 7s.
    summary.elapsed_seconds = 7.9;
    EXPECT_EQ(format_compress_summary(summary, "3mb", folder / "link/out"),
              "Compressed 1 / 1 image(s) to 3MB in 7s.\nOutput folder: " +
                  (folder / "link/out").string() + "\nErrors: 0");
}

TEST_F(CompressFolder, LargePhotosFitTheChosenSize) {
    // 1572864 bytes, half as much again as the limit, so copying the file would not satisfy the
    // test.
    testing::write_file(folder / "src/big.jpg", testing::make_noise_jpeg_of_at_least(MB * 3 / 2));
    CompressSummary summary = run(folder / "src", folder / "out", "1MB");
    EXPECT_EQ(summary.processed, 1);
    // The limit itself is allowed: exactly 1048576 bytes would still pass.
    EXPECT_LE(fs::file_size(folder / "out/big.jpg"), static_cast<uintmax_t>(MB));
    EXPECT_EQ(lines.front(), "Compressing 1 image(s) to 1MB\u2026");
}

// A copy padded with zeros to just under 2 GB (a sparse file here): only the photo's own bytes
// are read, so this takes as long and as much memory as the photo alone, and it comes out as
// the very JPEG its unpadded copy makes. Formats without an end marker too: a TIFF, a BMP and a
// HEIC end where their directories, rows and boxes end.
TEST_F(CompressFolder, APhotoPaddedToNearly2GbReadsOnlyItsOwnBytes) {
    for (const char* extension : {".jpg", ".tif", ".bmp", ".heic"}) {
        SCOPED_TRACE(extension);
        // Passes over a format that the helper reports as left out in this environment.
        if (testing::left_out_here(extension)) continue;
        const std::string photo = std::string(extension) == ".jpg"
                                      ? testing::make_noise_jpeg(800, 600)
                                      : testing::make_image(extension, 800, 600);
        // Starts after the dot, so .jpg gives the folder src/jpg. With a source and a target per
        // format, the outputs padded.jpg and whole.jpg never collide.
        const fs::path source = folder / "src" / &extension[1];
        const std::string padded = std::string("padded") + extension;
        testing::write_file(source / padded, photo);
        // Growing a file this way fills it with zeros. One byte below the limit is the largest
        // size that still lies under it.
        fs::resize_file(source / padded, PHOTO_FILE_LIMIT_BYTES - 1);
        testing::write_file(source / (std::string("whole") + extension), photo);
        const fs::path target = folder / "out" / &extension[1];
        CompressSummary summary = run(source, target, "1MB");
        EXPECT_EQ(summary.processed, 2);
        const std::string from_padded = testing::read_file(target / "padded.jpg");
        EXPECT_TRUE(probe_image(from_padded).is_jpeg);
        // Equal byte for byte: the padding must influence neither the pixels nor the choice of
        // quality.
        EXPECT_EQ(from_padded, testing::read_file(target / "whole.jpg"));
        const auto done = std::find_if(records.begin(), records.end(), [](const ProgressRecord& r) {
            return is_event<progress::FileCompressed>(r.event) &&
                   file_of(r.event).find("padded") == 0;
        });
        // Stops the test before the iterator is dereferenced if no matching record was sent.
        ASSERT_NE(done, records.end());
        // The reported size is that of the file on disk, padding included, although only the
        // photo's own part is read.
        EXPECT_EQ(std::get<progress::FileCompressed>(done->event).size_before,
                  static_cast<long long>(PHOTO_FILE_LIMIT_BYTES - 1));
    }
}

TEST(UniqueOutputPath, ReplacesTheExtensionAndMakesTheFolders) {
    testing::TempFolder folder;
    setenv("TZ", "UTC", 1);
    tzset();
    SteppingClock clock;
    // Only the last extension is replaced, so z.tar.webp becomes z.tar.jpg, and an extension in
    // capitals becomes a small .jpg.
    const std::pair<const char*, const char*> cases[] = {
        {"holiday/IMG_1.PNG", "holiday/IMG_1.jpg"},
        {"a.jpeg", "a.jpg"},
        {"b.JPG", "b.jpg"},
        {"x/y/z.tar.webp", "x/y/z.tar.jpg"},
    };
    for (const auto& [relative, expected] : cases) {
        EXPECT_EQ(unique_output_path(folder.path(), relative, clock.fn()), folder / expected);
        // The parent folders must exist once the path is returned, so a caller can write to it
        // straight away.
        EXPECT_TRUE(fs::is_directory((folder / expected).parent_path()));
    }
    fs::create_directories(folder / "taken.jpg");  // a folder blocks the name too
    EXPECT_EQ(unique_output_path(folder.path(), "taken.png", clock.fn()),
              folder / "taken_20260102-030405.jpg");
#ifndef _WIN32  // Windows makes symbolic links only with a privilege that ordinary users lack (Wine
                // not at all)
    fs::create_symlink(folder / "nowhere", folder / "link.jpg");  // and so does a dangling link
    // fs::exists follows a link and would call this name free, as the link points nowhere. The
    // name is taken all the same, so the link itself has to be looked at.
    EXPECT_EQ(unique_output_path(folder.path(), "link.png", clock.fn()),
              folder / "link_20260102-030405.jpg");
#endif
}

TEST(UniqueOutputPath, GivesUpWhenEveryCountedNameIsTaken) {
    testing::TempFolder folder;
    setenv("TZ", "UTC", 1);
    tzset();
    SteppingClock clock;
    testing::write_file(folder / "a.jpg", "");
    testing::write_file(folder / "a_20260102-030405.jpg", "");
    // Together with the plain and the stamped name this takes 1001 names, the counters 2 to 1000
    // being 999 of them. The search must end there instead of trying 1001.
    for (int counter = 2; counter <= 1000; ++counter) {
        testing::write_file(folder / ("a_20260102-030405_" + std::to_string(counter) + ".jpg"), "");
    }
    try {
        unique_output_path(folder.path(), "a.png", clock.fn());
        ADD_FAILURE() << "a name was found";
    } catch (const std::exception& error) {
        // The message gives the plain name that was wanted, not the last one tried.
        EXPECT_STREQ(error.what(), "No free output name for a.jpg");
    }
}

}  // namespace
}  // namespace lumora
