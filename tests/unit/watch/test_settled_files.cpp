#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/watch/settled_files.h"

namespace lumora {
namespace {

using std::filesystem::file_time_type;

// Size and time together identify a state of the file; the tick only has to be equal or different
// between looks.
FileLook seen(std::uintmax_t size, int modified_tick) {
    return FileLook{size, file_time_type(std::chrono::seconds(modified_tick))};
}

// One look of a scenario: when it was taken, what it saw, what should come out.
struct Step {
    // In the same unit as the settle time of 2.0 given to SettledFiles.
    double now;
    TreeLook look;
    std::vector<std::string> expected_ready;
};

struct Scenario {
    // Also becomes part of the GoogleTest test name, so it must be unique and made of letters,
    // digits and underscores.
    const char* name;
    std::vector<Step> steps;
};

class SettledFilesScenarios : public ::testing::TestWithParam<Scenario> {};

TEST_P(SettledFilesScenarios, TakesEachFileOnceItStopsChanging) {
    // One object for the whole scenario, since each step's outcome depends on the looks before it.
    SettledFiles settled(2.0);
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        std::vector<std::string> ready;
        for (const auto& path : settled.take_settled(step.look, step.now).ready) {
            ready.push_back(path.string());
        }
        EXPECT_EQ(ready, step.expected_ready) << "look " << i;
    }
}

// The wait runs from the look that first saw the current state. The growing file changes at 2 and
// 4, so it is ready at 6, when 6 - 4 reaches 2.0. The empty file is not taken at 4 although
// nothing changed, and its wait starts with the bytes seen at 6. A look without the file, as at 4
// in the last scenario, makes it forgotten.
INSTANTIATE_TEST_SUITE_P(
    Looks, SettledFilesScenarios,
    ::testing::Values(
        Scenario{"steady_file_after_settle_time",
                 {{0, {{"a.jpg", seen(10, 1)}}, {}},
                  {1, {{"a.jpg", seen(10, 1)}}, {}},
                  {2, {{"a.jpg", seen(10, 1)}}, {"a.jpg"}},
                  {4, {{"a.jpg", seen(10, 1)}}, {}}}},
        Scenario{"growing_file_waits_until_whole",
                 {{0, {{"a.jpg", seen(10, 1)}}, {}},
                  {2, {{"a.jpg", seen(20, 2)}}, {}},
                  {4, {{"a.jpg", seen(30, 3)}}, {}},
                  {6, {{"a.jpg", seen(30, 3)}}, {"a.jpg"}}}},
        Scenario{"same_size_new_time_restarts_the_wait",
                 {{0, {{"a.jpg", seen(10, 1)}}, {}},
                  {2, {{"a.jpg", seen(10, 2)}}, {}},
                  {4, {{"a.jpg", seen(10, 2)}}, {"a.jpg"}}}},
        Scenario{"changed_after_taken_settles_again",
                 {{0, {{"a.jpg", seen(10, 1)}}, {}},
                  {2, {{"a.jpg", seen(10, 1)}}, {"a.jpg"}},
                  {4, {{"a.jpg", seen(10, 1)}}, {}},
                  {6, {{"a.jpg", seen(99, 9)}}, {}},
                  {8, {{"a.jpg", seen(99, 9)}}, {"a.jpg"}}}},
        Scenario{"empty_file_waits_for_its_bytes",
                 {{0, {{"a.jpg", seen(0, 1)}}, {}},
                  {4, {{"a.jpg", seen(0, 1)}}, {}},
                  {6, {{"a.jpg", seen(50, 2)}}, {}},
                  {8, {{"a.jpg", seen(50, 2)}}, {"a.jpg"}}}},
        Scenario{"ready_files_come_in_path_order",
                 {{0, {{"b.jpg", seen(1, 1)}, {"a/z.jpg", seen(1, 1)}}, {}},
                  {3, {{"b.jpg", seen(1, 1)}, {"a/z.jpg", seen(1, 1)}}, {"a/z.jpg", "b.jpg"}}}},
        Scenario{"removed_and_written_again_is_a_new_file",
                 {{0, {{"a.jpg", seen(10, 1)}}, {}},
                  {2, {{"a.jpg", seen(10, 1)}}, {"a.jpg"}},
                  {4, {}, {}},
                  {6, {{"a.jpg", seen(12, 5)}}, {}},
                  {8, {{"a.jpg", seen(12, 5)}}, {"a.jpg"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettledFiles, FilesOfTheEarlierRunAreNeverTakenAndWaitingIsCounted) {
    SettledFiles settled(2.0);
    // Comes before the first look, so old.jpg is neither handed out nor counted as waiting, which
    // leaves a count of 1 below.
    settled.mark_taken({"old.jpg"});
    const TreeLook look = {{"old.jpg", seen(5, 1)}, {"new.jpg", seen(5, 1)}};
    EXPECT_TRUE(settled.take_settled(look, 0).ready.empty());
    EXPECT_EQ(settled.waiting(), 1u);
    EXPECT_EQ(settled.take_settled(look, 2).ready, std::vector<std::filesystem::path>{"new.jpg"});
    EXPECT_EQ(settled.waiting(), 0u);
}

TEST(SettledFiles, ChangeAfterTakingIsReportedOnce) {
    SettledFiles settled(2.0);
    settled.mark_taken({"old.jpg"});
    // mark_taken() gave only a name, so this look supplies the size and time that later looks at
    // old.jpg are compared with.
    settled.take_settled({{"old.jpg", seen(5, 1)}, {"a.jpg", seen(5, 1)}}, 0);
    settled.take_settled({{"old.jpg", seen(5, 1)}, {"a.jpg", seen(5, 1)}}, 2);

    const SettledLook changed =
        settled.take_settled({{"old.jpg", seen(6, 2)}, {"a.jpg", seen(7, 3)}}, 4);
    EXPECT_EQ(changed.changed, (std::vector<std::filesystem::path>{"a.jpg", "old.jpg"}));
    const SettledLook again =
        settled.take_settled({{"old.jpg", seen(6, 2)}, {"a.jpg", seen(7, 3)}}, 6);
    // The look at 4 has become the new reference, so the same state is no change at 6. Both files
    // have then been steady for 2 seconds and are handed out again, including the one marked as
    // taken at the start.
    EXPECT_TRUE(again.changed.empty());
    EXPECT_EQ(again.ready, (std::vector<std::filesystem::path>{"a.jpg", "old.jpg"}));
}

// A writer that pauses longer than the settle time leaves a photo that has stopped changing but
// is not whole: it waits for its bytes, and only an incomplete photo left alone for the limit is
// handed out (for its batch to report).
TEST(SettledFiles, IncompletePhotoWaitsUntilWholeOrUntilTheLimit) {
    // The check below reads this set by reference, so a later insert changes its answer for that
    // path.
    std::set<std::filesystem::path> whole;
    SettledFiles settled(
        2.0, [&](const std::filesystem::path& path) { return whole.contains(path); }, 600);
    const TreeLook paused = {{"slow.jpg", seen(500, 1)}, {"cut.jpg", seen(300, 1)}};
    settled.take_settled(paused, 0);
    EXPECT_TRUE(settled.take_settled(paused, 2).ready.empty());
    EXPECT_EQ(settled.incomplete(), std::filesystem::path("cut.jpg"));

    // The writer carries on: the new bytes restart the wait, and the whole photo goes.
    const TreeLook resumed = {{"slow.jpg", seen(900, 2)}, {"cut.jpg", seen(300, 1)}};
    // Being whole is not enough: the size seen at 30 is new, so slow.jpg still has to stay steady
    // until 32.
    whole.insert("slow.jpg");
    EXPECT_TRUE(settled.take_settled(resumed, 30).ready.empty());
    EXPECT_EQ(settled.take_settled(resumed, 32).ready,
              std::vector<std::filesystem::path>{"slow.jpg"});

    // cut.jpg has not changed since the look at 0, so 599 is just short of the limit of 600 and
    // the next look reaches it. The changes to slow.jpg do not restart its count.
    EXPECT_TRUE(settled.take_settled(resumed, 599).ready.empty());
    EXPECT_EQ(settled.take_settled(resumed, 600).ready,
              std::vector<std::filesystem::path>{"cut.jpg"});
    EXPECT_FALSE(settled.incomplete());
}

// A photo its writer closed goes at the first look that sees it whole, with no settle wait; one
// that is not whole yet, or changed again after closing, waits as any other.
TEST(SettledFiles, ClosedByItsWriterIsReadyAtOnceWhenWhole) {
    struct Case {
        const char* name;
        bool whole;
        std::vector<std::string> ready_at_once;
    };
    const std::vector<Case> cases = {
        {"whole photo", true, {"a.jpg"}},
        {"cut-short photo", false, {}},
    };
    for (const Case& c : cases) {
        SettledFiles settled(2.0, [&](const std::filesystem::path&) { return c.whole; });
        const TreeLook look = {{"a.jpg", seen(10, 1)}, {"b.jpg", seen(10, 1)}};
        std::vector<std::string> ready;
        for (const auto& path : settled.take_settled(look, 0, {"a.jpg"}).ready) {
            ready.push_back(path.string());
        }
        EXPECT_EQ(ready, c.ready_at_once) << c.name;
        // b.jpg, of which no close was told, still settles by time.
        EXPECT_TRUE(settled.take_settled(look, 1).ready.empty()) << c.name;
        const auto later = settled.take_settled(look, 2).ready;
        EXPECT_EQ(later.size(), c.whole ? 1u : 0u) << c.name;
        EXPECT_EQ(settled.settling(), false) << c.name;
    }

    // Taken when closed, then written and closed once more: reported changed and taken again.
    SettledFiles settled(2.0, [](const std::filesystem::path&) { return true; });
    settled.take_settled({{"a.jpg", seen(10, 1)}}, 0, {"a.jpg"});
    const SettledLook again = settled.take_settled({{"a.jpg", seen(20, 2)}}, 0.5, {"a.jpg"});
    EXPECT_EQ(again.changed, std::vector<std::filesystem::path>{"a.jpg"});
    EXPECT_EQ(again.ready, std::vector<std::filesystem::path>{"a.jpg"});
    // An empty file is never whole, closed or not.
    EXPECT_TRUE(settled.take_settled({{"e.jpg", seen(0, 1)}}, 1, {"e.jpg"}).ready.empty());

    // A closed file that is no photo yet (made at its full size, written later) is not taken at
    // its close; left so, it settles by time and goes for its batch to report.
    SettledFiles strict(
        2.0, [](const std::filesystem::path&) { return true; }, 600,
        [](const std::filesystem::path&) { return false; });
    EXPECT_TRUE(strict.take_settled({{"z.jpg", seen(10, 1)}}, 0, {"z.jpg"}).ready.empty());
    EXPECT_EQ(strict.take_settled({{"z.jpg", seen(10, 1)}}, 2).ready,
              std::vector<std::filesystem::path>{"z.jpg"});
}

}  // namespace
}  // namespace lumora
