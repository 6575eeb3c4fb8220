// A run's log on disk: its lines and its report as they come, one file per run named by its
// time, the newest 30 kept, and nothing in a name able to forge a line.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "core/common/errors.h"
#include "core/common/local_time.h"
#include "core/common/stale_leftovers.h"
#include "core/upload/run_log.h"
#include "support/temp_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// A wall clock the test steps by hand.
struct SteppedClock {
    system_clock::time_point now = system_clock::time_point(std::chrono::seconds(1'800'000'000));
    // The function reads now through this on every call, so a log sees each later step of the
    // clock; the clock must therefore outlive the log that holds it.
    WallClockFn fn() {
        return [this] { return now; };
    }
};

// Splits at \n only: a raw \r or escape byte would stay inside its line and show up in a
// comparison, and blank lines come back as empty strings.
std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> lines;
    std::istringstream in(testing::read_file(file));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Directory order is unspecified, so the names are sorted. The prefix test is loose: any entry
// starting with "run-" is returned, whether a run made it or not.
std::vector<std::string> run_logs_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("run-")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RunLog, HoldsTheRunsLinesAsTheyComeAndThenItsReport) {
    testing::TempFolder folder;
    SteppedClock clock;
    RunLog log(folder / "logs", clock.fn());
    const std::string started = local_time_text(clock.now, "%H:%M:%S");
    // The expected name and times are built with local_time_text as well, so the test holds in any
    // time zone.
    EXPECT_EQ(log.file().filename().string(), "run-" + local_time_text(clock.now, "%Y%m%d-%H%M%S") +
                                                  "-" + std::to_string(own_process_id()) + ".log");

    log.line("Upload started — 2 file(s) from this PC");
    // Written at once: a crash now keeps the line.
    EXPECT_EQ(lines_of(log.file()),
              (std::vector<std::string>{started + "  Upload started — 2 file(s) from this PC"}));

    // 75 seconds change the time text, which shows that each line is stamped when it is written,
    // not when the log was opened.
    clock.now += std::chrono::seconds(75);
    const std::string later = local_time_text(clock.now, "%H:%M:%S");
    log.line("[1/2] OK — Zoë in Café.jpg");
    // The report follows one blank line and its lines carry no time, unlike those written by
    // line().
    log.report({"Upload summary", "  Uploaded: 1", "  Failures:", "    - b.jpg: Too large"});
    EXPECT_EQ(
        lines_of(log.file()),
        (std::vector<std::string>{started + "  Upload started — 2 file(s) from this PC",
                                  later + "  [1/2] OK — Zoë in Café.jpg", "", "Upload summary",
                                  "  Uploaded: 1", "  Failures:", "    - b.jpg: Too large"}));
}

TEST(RunLog, ANameCannotForgeALine) {
    testing::TempFolder folder;
    SteppedClock clock;
    RunLog log(folder.path(), clock.fn());
    const std::string time = local_time_text(clock.now, "%H:%M:%S");
    log.line("[1/1] FAILED — evil\n" + time + "  [2/2] OK — fake.jpg\r\x1b[2K: Too large");
    log.report({"    - two\nlines.jpg: HTTP 502", "  Folder: /photos\rX"});
    EXPECT_EQ(
        lines_of(log.file()),
        (std::vector<std::string>{time + "  [1/1] FAILED — evil\\n" + time +
                                      "  [2/2] OK — fake.jpg\\r\\x1b[2K: "
                                      "Too large",
                                  "", "    - two\\nlines.jpg: HTTP 502", "  Folder: /photos\\rX"}));
}

TEST(RunLog, KeepsTheNewestThirtyRunsAndNothingElseIsTouched) {
    testing::TempFolder folder;
    testing::write_file(folder / "notes.txt", "mine");
    // Shares the "run-" prefix with the logs but not the rest of their name, so cleaning up by
    // prefix alone would delete it.
    testing::write_file(folder / "run-notes.txt", "mine too");
    SteppedClock clock;
    std::vector<std::string> made;
    for (int run = 0; run < 35; ++run) {
        // A minute between runs gives each log a time of its own in its name. Each log is also
        // closed at the end of its round, before the next one opens.
        clock.now += std::chrono::minutes(1);
        RunLog log(folder.path(), clock.fn());
        log.line("run " + std::to_string(run));
        made.push_back(log.file().filename().string());
    }
    // The last 30 of 35 are runs 5 to 34. They are in the order they were made while kept is
    // sorted by name, so equality also needs names that sort by time.
    std::vector<std::string> newest(made.end() - 30, made.end());
    std::vector<std::string> kept = run_logs_in(folder.path());
    // run_logs_in picks this file up by its prefix; it has to go before the comparison, and its
    // survival is checked separately below.
    std::erase(kept, "run-notes.txt");
    EXPECT_EQ(kept, newest);
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    EXPECT_TRUE(fs::exists(folder / "run-notes.txt"));
}

TEST(RunLog, RunsOfTheSameSecondGetFilesOfTheirOwn) {
    testing::TempFolder folder;
    SteppedClock clock;
    RunLog first(folder.path(), clock.fn());
    // The clock has not moved and the process is the same, so both logs would get the same name
    // without a suffix.
    RunLog second(folder.path(), clock.fn());
    first.line("first");
    second.line("second");
    EXPECT_NE(first.file(), second.file());
    // With the suffix the names differ first at "." against "_", and "." is the smaller character,
    // which puts the plain name ahead of "_002".
    EXPECT_EQ(second.file().stem().string(), first.file().stem().string() + "_002");
    // The later run sorts after the earlier, so that the newest are the ones kept.
    EXPECT_LT(first.file().filename(), second.file().filename());
    EXPECT_EQ(lines_of(first.file()).size(), 1u);
    EXPECT_EQ(lines_of(second.file()).size(), 1u);
}

#ifndef _WIN32
// What was sent where, for whom, is for the log's owner only: the file 0600 and its folder 0700,
// whatever the process's umask and however open the folder was before.
TEST(RunLog, TheLogAndItsFolderAreTheOwnersOnly) {
    testing::TempFolder parent;
    const fs::path folder = parent / "logs";
    fs::create_directories(folder);
    // Opened to everyone beforehand, so the check below passes only if the log narrows a folder
    // that already exists.
    fs::permissions(folder, fs::perms::all);
    // With an empty umask nothing is masked out, so the modes seen below come from the log itself.
    // The umask belongs to the whole process and is put back before the checks.
    const mode_t umask_before = ::umask(0);
    RunLog log(folder);
    log.line("first line");
    // The second log has to create its folders, covering the new folder as well as the existing
    // one.
    RunLog made_here(parent / "new" / "logs");
    ::umask(umask_before);
    for (const RunLog* each : {&log, &made_here}) {
        EXPECT_EQ(fs::status(each->file()).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write)
            << each->file();
        EXPECT_EQ(fs::status(each->file().parent_path()).permissions(), fs::perms::owner_all)
            << each->file();
    }
}
#endif

TEST(RunLog, AFolderThatCannotBeMadeFailsWithAMessage) {
    testing::TempFolder folder;
    // A regular file cannot have a folder beneath it, so creating "taken/logs" fails whatever
    // rights the test runs with.
    testing::write_file(folder / "taken", "a file where the folder would go");
    try {
        RunLog log(folder / "taken" / "logs");
        // Reached only if the constructor did not throw; FAIL records the failure and returns from
        // the test.
        FAIL() << "expected a failure";
    } catch (const Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("Cannot make the log folder"), std::string::npos)
            << failure.what();
    }
}

}  // namespace
}  // namespace lumora
