// The pace of a run's photo bytes: a limit shared by all connections, changed while they send,
// and what it saves up while they do not.

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/net/send_pace.h"
#include "support/fake_time.h"

namespace lumora {
namespace {

constexpr double MB = 1048576.0;

// Takes `bytes` in the pieces the pace hands out, as a connection does.
void send_through(SendPace& pace, long long bytes) {
    while (bytes > 0) {
        const auto piece = pace.piece(static_cast<std::size_t>(std::min(bytes, 65536LL)));
        pace.take(piece);
        bytes -= static_cast<long long>(piece);
    }
}

TEST(SendPace, KeepsTheLimitForAllConnectionsTogether) {
    struct Case {
        double limit_mb;
        int connections;
    };
    for (const Case& c : {Case{1, 1}, Case{2, 4}, Case{5, 8}, Case{0.05, 3}}) {
        testing::FakeTime time;
        SendPace pace(bytes_per_second_of_megabytes(c.limit_mb), time.clock(), time.sleep());
        const double start = time.now();
        const long long each = static_cast<long long>(c.limit_mb * MB * 6) / c.connections;
        std::vector<std::thread> connections;
        for (int i = 0; i < c.connections; ++i) {
            connections.emplace_back([&] { send_through(pace, each); });
        }
        for (std::thread& connection : connections) connection.join();
        const double rate = static_cast<double>(pace.bytes_out()) / (time.now() - start);
        EXPECT_NEAR(rate, c.limit_mb * MB, c.limit_mb * MB * 0.02)
            << c.limit_mb << " MB/s over " << c.connections;
        EXPECT_EQ(pace.bytes_out(), each * c.connections);
    }
}

TEST(SendPace, ANewLimitHoldsFromTheNextBytesAndNoneSleepsNever) {
    testing::FakeTime time;
    SendPace pace(MB, time.clock(), time.sleep());
    double mark = time.now();
    send_through(pace, static_cast<long long>(4 * MB));
    EXPECT_NEAR(time.now() - mark, 4.0, 0.1);

    pace.set_limit(2 * MB);
    mark = time.now();
    send_through(pace, static_cast<long long>(4 * MB));
    EXPECT_NEAR(time.now() - mark, 2.0, 0.1);

    pace.set_limit(0);
    const int sleeps = time.sleeps();
    send_through(pace, static_cast<long long>(40 * MB));
    EXPECT_EQ(time.sleeps(), sleeps);
    EXPECT_EQ(pace.limit(), 0);
    EXPECT_EQ(pace.piece(65536), 65536u);
}

TEST(SendPace, AnIdleSpellSavesUpAQuarterSecondAtMost) {
    testing::FakeTime time;
    SendPace pace(MB, time.clock(), time.sleep());
    send_through(pace, 65536);
    time.sleep()(30);  // an answer awaited, a photo prepared: nothing went out
    const double mark = time.now();
    send_through(pace, static_cast<long long>(MB));
    EXPECT_NEAR(time.now() - mark, 0.75, 0.07);
}

TEST(SendPace, PiecesStayATenthOfASecondAtTheLimit) {
    SendPace pace(
        MB, [] { return 0.0; }, [](double) {});
    EXPECT_EQ(pace.piece(65536), 65536u);
    pace.set_limit(100 * 1024);
    EXPECT_EQ(pace.piece(65536), 10240u);
    pace.set_limit(100);
    EXPECT_EQ(pace.piece(65536), 1024u);  // never below 1 KiB
    EXPECT_EQ(pace.piece(10), 10u);
}

TEST(SendPace, TellsItsObserverTheBytesOutUntilReplaced) {
    SendPace pace;
    std::vector<long long> told;
    pace.observe([&](long long out) { told.push_back(out); });
    pace.take(100);
    pace.take(50);
    pace.observe({});
    pace.take(10);
    EXPECT_EQ(told, (std::vector<long long>{100, 150}));
    EXPECT_EQ(pace.bytes_out(), 160);
}

// The rate a run shows reads the clock when told of bytes out; another connection's wait must not
// move the clock in between, nor its bytes be told before the earlier ones.
TEST(SendPace, WhenToldOfBytesOutTheClockShowsExactlyTheirTime) {
    testing::FakeTime time;
    SendPace pace(MB, time.clock(), time.sleep());
    const double start = time.now();
    std::vector<std::pair<double, long long>> told;  // seconds, bytes out
    pace.observe([&](long long out) {
        std::this_thread::yield();  // room for another connection to wait meanwhile
        told.emplace_back(time.now() - start, out);
    });
    std::vector<std::thread> connections;
    for (int i = 0; i < 4; ++i) {
        connections.emplace_back([&] { send_through(pace, static_cast<long long>(MB)); });
    }
    for (std::thread& connection : connections) connection.join();
    pace.observe({});

    ASSERT_FALSE(told.empty());
    long long before = 0;
    for (const auto& [seconds, out] : told) {
        ASSERT_NEAR(seconds * MB, static_cast<double>(out), 1.0) << seconds << " s";
        ASSERT_GT(out, before) << seconds << " s";
        before = out;
    }
    EXPECT_EQ(before, static_cast<long long>(4 * MB));
}

}  // namespace
}  // namespace lumora
