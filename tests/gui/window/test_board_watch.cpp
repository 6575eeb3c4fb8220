// The window's look at a running task's board: what a run reports from its own thread reaches
// the window on the window's timer, its events in order and its figures once per look, and the
// end of the run shows what came after the last look.

#include <gtest/gtest.h>

#include <QObject>
#include <string>
#include <thread>
#include <vector>

#include "app/board_watch.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

ProgressRecord at(ProgressEvent event, long long done) {
    ProgressRecord record{std::move(event), {}};
    record.figures.phase = RunPhase::Compressing;
    record.figures.counts = RunCounts{done, 100, 0, 0, 0};
    return record;
}

struct Shown {
    std::string event;
    long long done;
};

class BoardWatchTest : public ::testing::Test {
  protected:
    BoardWatchTest() { testing::test_application(); }

    QObject owner;
    std::vector<Shown> shown;
    BoardWatch watch{
        [this](const ProgressRecord& record) {
            shown.push_back({std::string(event_name(record.event)), record.figures.counts.done});
        },
        &owner};
};

TEST_F(BoardWatchTest, ABurstFromTheRunsThreadIsOneLookWithEveryEventInOrder) {
    const ProgressSink sink = watch.start();
    std::thread run([&] {
        for (long long done = 0; done < 50; ++done) {
            sink(at(progress::CompressingFile{"p" + std::to_string(done) + ".jpg"}, done));
            sink(at(progress::Status{}, done));
        }
    });
    run.join();
    // Nothing reaches the window outside its own look.
    EXPECT_TRUE(shown.empty());
    ASSERT_TRUE(testing::wait_until([&] { return !shown.empty(); }));

    ASSERT_EQ(shown.size(), 51u);
    for (long long done = 0; done < 50; ++done) {
        EXPECT_EQ(shown[done].event, "compressing_file");
        EXPECT_EQ(shown[done].done, done);
    }
    // The figures once, the newest.
    EXPECT_EQ(shown.back().event, "status");
    EXPECT_EQ(shown.back().done, 49);
}

TEST_F(BoardWatchTest, TheEndShowsWhatCameAfterTheLastLookAndNothingLater) {
    const ProgressSink sink = watch.start();
    sink(at(progress::CompressSkipped{"a.jpg", "The file is empty."}, 1));
    watch.stop();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].event, "compress_skipped");
    EXPECT_EQ(shown[1].event, "status");

    // A run that outlives its watch reports to nobody: the next run starts on a board of its
    // own.
    sink(at(progress::CompressingFile{"b.jpg"}, 1));
    const ProgressSink next = watch.start();
    next(at(progress::CompressStarting{"2mb"}, 0));
    watch.stop();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[2].event, "compress_starting");
}

}  // namespace
}  // namespace lumora
