/*
 * Checks how a window of progress samples becomes a byte rate, a photo rate and a time left, with
 * one table row per situation. Each row's samples and remaining work go through estimate_rate, and
 * the three optional results are compared with the row's. The rows share no state, so their order
 * does not matter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/upload/rate_estimate.h"

namespace lumora {
namespace {

TEST(RateEstimate, Table) {
    struct Case {
        std::string what;
        std::vector<ProgressSample> samples;
        long long photos_left;
        std::optional<long long> bytes_left;
        std::optional<double> bytes_per_second;
        std::optional<double> photos_per_second;
        std::optional<double> seconds_left;
    };
    // A sample reads as seconds, photos, bytes, and the expected rates follow from the difference
    // between the window's ends. In the known-bytes row 400 bytes in 4 s give 100 a second, so
    // 1000 bytes left take 10 s; the photo rate would have said 6 / 0.5 = 12 s.
    const std::vector<Case> cases = {
        {"no samples", {}, 5, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"one photo gives the byte rate, not a photo rate",
         {{0, 0, 0}, {4, 1, 400}},
         5,
         std::nullopt,
         100.0,
         std::nullopt,
         std::nullopt},
        {"bytes of a photo under way give the rate and time left before any photo is done",
         {{0, 0, 0}, {1, 0, 30000}, {3, 0, 90000}},
         40,
         900000,
         30000.0,
         std::nullopt,
         30.0},
        {"a slow first second counts", {{5, 0, 0}, {6, 0, 512}}, 3, 1024, 512.0, std::nullopt, 2.0},
        {"two photos within a second are not enough",
         {{10, 0, 0}, {10.5, 2, 800}},
         5,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"time left from photos when bytes are unknown",
         {{0, 0, 0}, {2, 1, 100}, {4, 2, 400}},
         6,
         std::nullopt,
         100.0,
         0.5,
         12.0},
        {"time left from known bytes", {{0, 0, 0}, {4, 2, 400}}, 6, 1000, 100.0, 0.5, 10.0},
        {"only the window's span counts, not the start of the run",
         {{100, 10, 10000}, {110, 20, 20000}},
         10,
         std::nullopt,
         1000.0,
         1.0,
         10.0},
        {"nothing left", {{0, 0, 0}, {2, 2, 200}}, 0, 0, 100.0, 1.0, 0.0},
        {"photos without bytes (all failed) give no byte rate",
         {{0, 0, 0}, {2, 2, 0}},
         4,
         5000,
         std::nullopt,
         1.0,
         4.0},
    };
    for (const Case& c : cases) {
        const RateEstimate estimate = estimate_rate(c.samples, c.photos_left, c.bytes_left);
        // The comparison is exact, so a row needs values that divide without rounding. An empty
        // optional equals only another empty one, never 0.0.
        EXPECT_EQ(estimate.bytes_per_second, c.bytes_per_second) << c.what;
        EXPECT_EQ(estimate.photos_per_second, c.photos_per_second) << c.what;
        EXPECT_EQ(estimate.seconds_left, c.seconds_left) << c.what;
    }
}

}  // namespace
}  // namespace lumora
