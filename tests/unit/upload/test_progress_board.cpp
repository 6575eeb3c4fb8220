// The board between a run and its shell: events kept in order for the next look, figures only
// the newest, and a look that saw nothing new says so.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/upload/progress_board.h"

namespace lumora {
namespace {

ProgressRecord record(ProgressEvent event, long long done) {
    ProgressRecord made{std::move(event), {}};
    made.figures.counts.done = done;
    made.figures.counts.total = 10;
    return made;
}

progress::FileUploaded uploaded(long long done) {
    return {"f" + std::to_string(done)};
}

TEST(ProgressBoard, ALookHasTheEventsInOrderAndOnlyTheNewestFigures) {
    auto board = std::make_shared<ProgressBoard>();
    const ProgressSink sink = board_sink(board);
    sink(record(progress::Status{}, 0));
    sink(record(uploaded(1), 1));
    sink(record(progress::Status{}, 1));
    sink(record(progress::FileFailed{"f2", "HTTP 500"}, 2));
    sink(record(progress::Status{}, 3));

    ProgressBoard::Look look = board->take();
    ASSERT_EQ(look.events.size(), 2u);
    ASSERT_TRUE(is_event<progress::FileUploaded>(look.events[0].event));
    EXPECT_EQ(std::get<progress::FileUploaded>(look.events[0].event).file, "f1");
    ASSERT_TRUE(is_event<progress::FileFailed>(look.events[1].event));
    EXPECT_EQ(std::get<progress::FileFailed>(look.events[1].event).error, "HTTP 500");
    EXPECT_EQ(look.events[1].figures.counts.done, 2);  // each event keeps its moment's figures
    ASSERT_TRUE(look.figures);
    EXPECT_EQ(look.figures->counts.done, 3);

    // Nothing came since: nothing to show, though the newest figures stay at hand.
    look = board->take();
    EXPECT_TRUE(look.events.empty());
    EXPECT_FALSE(look.figures);
    ASSERT_TRUE(board->figures());
    EXPECT_EQ(board->figures()->counts.done, 3);

    // An event brings figures too.
    sink(record(uploaded(4), 4));
    look = board->take();
    ASSERT_TRUE(look.figures);
    EXPECT_EQ(look.figures->counts.done, 4);
}

TEST(ProgressBoard, RecordsFromManyThreadsAreEachTakenOnce) {
    auto board = std::make_shared<ProgressBoard>();
    const ProgressSink sink = board_sink(board);
    constexpr int THREADS = 4;
    constexpr int EACH = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < EACH; ++i) sink(record(uploaded(i), i));
        });
    }
    std::size_t taken = 0;
    for (int looks = 0; looks < 50; ++looks) taken += board->take().events.size();
    for (std::thread& thread : threads) thread.join();
    taken += board->take().events.size();
    EXPECT_EQ(taken, std::size_t{THREADS * EACH});
}

}  // namespace
}  // namespace lumora
