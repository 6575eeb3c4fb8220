/*
 * Checks the text report that format_summary makes of an UploadSummary, by exact lines and by
 * their positions. All tests but the one on empty values start from sample_summary, change the
 * fields they are about, and cut the report apart with lines_of. Lines are found by index, so a
 * report line that is added or moved shifts the expectations of several tests at once. The
 * summaries are filled by hand, so their counts need not agree with their lists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/upload/summary.h"

namespace lumora {
namespace {

const std::string CLOSING =
    "Thumbnails, face/bib indexing, and watermarks are handled by the auto pipeline after upload.";

// The counts add up (6 + 1 + 3 = 10), but failures stays empty although failed is 1, so there is
// no failure list until a test adds one. The plain report then has the duration at index 8 and the
// closing at 9.
UploadSummary sample_summary() {
    UploadSummary summary;
    summary.event_name = "Test Event";
    summary.photographer_name = "Pat";
    summary.folder = "/photos";
    summary.total_files = 10;
    summary.uploaded = 6;
    summary.failed = 1;
    summary.skipped = 3;
    summary.elapsed_seconds = 75.2;
    return summary;
}

// Drops the newlines and keeps the last piece even when it is empty: "a\nb" gives two entries,
// "a\n" gives "a" and "", and empty text gives one empty entry.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        // For the last piece end is npos, and npos - start is still more than what remains, so
        // substr takes the rest.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Comparing the whole text pins the spacing, the order and the lack of a final newline, which the
// tests by index rely on.
TEST(FormatSummary, FullReportLineByLine) {
    UploadSummary summary = sample_summary();
    summary.failures.push_back({"sub/a.jpg", "HTTP 502"});
    EXPECT_EQ(format_summary(summary),
              "Upload summary\n"
              "  Event: Test Event\n"
              "  Photographer: Pat\n"
              "  Folder: /photos\n"
              "  Total files: 10\n"
              "  Uploaded: 6\n"
              "  Skipped (already uploaded): 3\n"
              "  Failed: 1\n"
              "  Duration: 1m 15s\n"
              "  Failures:\n"
              "    - sub/a.jpg: HTTP 502\n" +
                  CLOSING);
}

// The line for taken names pushes the duration from index 8 to 9, and a hold is told right after
// it.
TEST(FormatSummary, TakenNamesAndHoldsHaveTheirLines) {
    struct Case {
        long long held_times;
        double held_seconds;
        const char* held_line;  // empty: none
    };
    // 17.4 s is shown as 17 s, and 125 s as 2 min 05 s: seconds after minutes have two digits
    // here, unlike in the Duration line.
    const Case cases[] = {{0, 0, ""},
                          {1, 17.4, "  Held 1 time, 17 s, while the service was away"},
                          {3, 125, "  Held 3 times, 2 min 05 s, while the service was away"}};
    for (const Case& c : cases) {
        UploadSummary summary = sample_summary();
        summary.name_taken = {"DSC_0001.jpg", "DSC_0002.jpg"};
        summary.held_times = c.held_times;
        summary.held_seconds = c.held_seconds;
        const auto lines = lines_of(format_summary(summary));
        EXPECT_EQ(lines.at(8), "  Different photo, same name (not sent): 2");
        EXPECT_EQ(lines.at(9), "  Duration: 1m 15s");
        EXPECT_EQ(lines.at(10), *c.held_line ? std::string(c.held_line) : CLOSING);
    }
}

// A photo kept back for its name counts on its own line only; a Drive import, which counts such
// photos apart from its failures, loses none of its failed.
TEST(FormatSummary, EachPhotoCountsOnceAndRenamedPhotosAreListed) {
    UploadSummary summary = sample_summary();
    // IMG_2, IMG_3 and IMG_4 are failures that have lines of their own, so 5 - 3 = 2 remain.
    // c/IMG_9.jpg is no failure: it counts among the 3 later ones but takes nothing off failed.
    // Subtracting the sizes of the two lists would wrongly give 5 - 1 - 3 = 1.
    summary.failed = 5;
    summary.failures = {{"a/IMG_1.jpg", "HTTP 502"},
                        {"b/IMG_2.jpg", "taken"},
                        {"b/IMG_3.jpg", "same"},
                        {"b/IMG_4.jpg", "same"}};
    summary.name_taken = {"b/IMG_2.jpg"};
    summary.same_name_later = {"b/IMG_3.jpg", "b/IMG_4.jpg", "c/IMG_9.jpg"};
    summary.renamed = {{"b/IMG_5.jpg", "IMG_5-2.jpg"}};
    EXPECT_EQ(failed_for_other_reasons(summary), 2);
    const auto lines = lines_of(format_summary(summary));
    EXPECT_EQ(lines.at(7), "  Failed: 2");
    EXPECT_EQ(lines.at(8), "  Different photo, same name (not sent): 1");
    EXPECT_EQ(lines.at(9), "  Same name as an earlier photo of this run (not sent): 3");
    EXPECT_EQ(lines.at(10), "  Sent under a new name: 1");
    EXPECT_EQ(lines.at(11), "    - b/IMG_5.jpg as IMG_5-2.jpg");
    EXPECT_EQ(lines.at(12), "  Duration: 1m 15s");
}

// The fraction is dropped, not rounded, so 59.9 stays 59s. Minutes run on past 60: 7322 s is 122 *
// 60 + 2.
TEST(FormatSummary, DurationIsCutToWholeSecondsWithoutHours) {
    struct Case {
        double elapsed;
        const char* shown;
    };
    const Case cases[] = {{0.4, "0s"},      {59.9, "59s"},      {60.0, "1m 0s"},
                          {61.99, "1m 1s"}, {3600.0, "60m 0s"}, {7322.5, "122m 2s"}};
    for (const Case& c : cases) {
        UploadSummary summary = sample_summary();
        summary.elapsed_seconds = c.elapsed;
        const auto lines = lines_of(format_summary(summary));
        EXPECT_EQ(lines.at(8), std::string("  Duration: ") + c.shown) << c.elapsed;
    }
}

// With 45 failures f0 to f19 are listed and the rest line says 25 more; exactly 20 need no rest
// line.
TEST(FormatSummary, ListsAtMostTwentyFailures) {
    struct Case {
        int failures;
        bool more_line;
    };
    for (const Case c : {Case{20, false}, Case{21, true}, Case{45, true}}) {
        UploadSummary summary = sample_summary();
        for (int i = 0; i < c.failures; ++i) {
            summary.failures.push_back({"f" + std::to_string(i) + ".jpg", "boom"});
        }
        summary.failed = c.failures;
        const auto lines = lines_of(format_summary(summary));
        // 9 label lines, "  Failures:", up to 20 entries, the optional rest line, the closing.
        ASSERT_EQ(lines.size(), 9u + 1u + 20u + (c.more_line ? 1u : 0u) + 1u) << c.failures;
        // The asserted size is what keeps these unchecked indexes in range: entries stand at 10 to
        // 29, the rest line at 30.
        EXPECT_EQ(lines[9], "  Failures:");
        EXPECT_EQ(lines[10], "    - f0.jpg: boom");
        EXPECT_EQ(lines[29], "    - f19.jpg: boom");
        if (c.more_line) {
            EXPECT_EQ(lines[30], "    ... and " + std::to_string(c.failures - 20) + " more");
        }
        EXPECT_EQ(lines.back(), CLOSING);
    }
}

TEST(FormatSummary, CancelledWithoutFailuresPutsStatusBeforeClosing) {
    UploadSummary summary = sample_summary();
    summary.cancelled = true;
    const auto lines = lines_of(format_summary(summary));
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[9], "  Status: Cancelled");
    EXPECT_EQ(lines[10], CLOSING);

    // Cancel is how a watch ends.
    summary.watched = true;
    // cancelled is still true from above, so it is the two flags together that give this wording.
    EXPECT_EQ(lines_of(format_summary(summary))[9], "  Status: Watch ended");
}

// Empty names keep their labels, with the space after the colon, so the lines below them stay at
// the same index.
TEST(FormatSummary, EmptyRunAndEmptyNames) {
    UploadSummary summary;
    summary.folder = "/empty";
    const std::string text = format_summary(summary);
    const auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[1], "  Event: ");
    EXPECT_EQ(lines[2], "  Photographer: ");
    EXPECT_EQ(lines[4], "  Total files: 0");
    EXPECT_EQ(lines[8], "  Duration: 0s");
    EXPECT_EQ(lines[9], CLOSING);
    EXPECT_NE(text.back(), '\n');
}

// The error goes in as it is: its newline is neither escaped nor indented, so the second half
// starts a line of its own at the left edge.
TEST(FormatSummary, MultiLineErrorSpreadsOverLines) {
    UploadSummary summary = sample_summary();
    summary.failures.push_back({"a.png", "<html>\n<body>Bad</body>"});
    const auto lines = lines_of(format_summary(summary));
    EXPECT_EQ(lines[10], "    - a.png: <html>");
    EXPECT_EQ(lines[11], "<body>Bad</body>");
}

}  // namespace
}  // namespace lumora
