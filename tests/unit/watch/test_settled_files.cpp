#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/watch/settled_files.h"

namespace lumora {
namespace {

using std::filesystem::file_time_type;

FileLook seen(std::uintmax_t size, int modified_tick) {
    return FileLook{size, file_time_type(std::chrono::seconds(modified_tick))};
}

// One look of a scenario: when it was taken, what it saw, what should come out.
struct Step {
    double now;
    TreeLook look;
    std::vector<std::string> expected_ready;
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

class SettledFilesScenarios : public ::testing::TestWithParam<Scenario> {};

TEST_P(SettledFilesScenarios, TakesEachFileOnceItStopsChanging) {
    SettledFiles settled(2.0);
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        std::vector<std::string> ready;
        for (const auto& path : settled.take_settled(step.look, step.now)) {
            ready.push_back(path.string());
        }
        EXPECT_EQ(ready, step.expected_ready) << "look " << i;
    }
}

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
        Scenario{"changed_after_taken_is_not_taken_again",
                 {{0, {{"a.jpg", seen(10, 1)}}, {}},
                  {2, {{"a.jpg", seen(10, 1)}}, {"a.jpg"}},
                  {4, {{"a.jpg", seen(99, 9)}}, {}},
                  {8, {{"a.jpg", seen(99, 9)}}, {}}}},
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
    settled.mark_taken({"old.jpg"});
    const TreeLook look = {{"old.jpg", seen(5, 1)}, {"new.jpg", seen(5, 1)}};
    EXPECT_TRUE(settled.take_settled(look, 0).empty());
    EXPECT_EQ(settled.waiting(), 1u);
    EXPECT_EQ(settled.take_settled(look, 2), std::vector<std::filesystem::path>{"new.jpg"});
    EXPECT_EQ(settled.waiting(), 0u);
}

}  // namespace
}  // namespace lumora
