/*
 * Checks the decision made before a download: the needed bytes must fit while a fixed reserve
 * stays free. Enough room gives no value, and a shortfall gives the message to show.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/upload/free_space.h"

namespace lumora {
namespace {

constexpr std::uintmax_t MIB = 1024 * 1024;

TEST(FreeSpace, ShortfallKeepsTheReserveFree) {
    struct Case {
        std::uintmax_t available;
        std::uintmax_t needed;
        bool short_of_room;
    };
    // Need plus reserve may use up the space exactly, but not one byte more, and a need of 0 still
    // asks for the reserve. In the last case adding need and reserve would wrap round to a small
    // number and wrongly fit.
    const std::vector<Case> cases = {
        {FREE_SPACE_RESERVE_BYTES + 10 * MIB, 10 * MIB, false},
        {FREE_SPACE_RESERVE_BYTES + 10 * MIB, 10 * MIB + 1, true},
        {FREE_SPACE_RESERVE_BYTES, 0, false},
        {FREE_SPACE_RESERVE_BYTES - 1, 0, true},
        {0, 0, true},
        {static_cast<std::uintmax_t>(-1), static_cast<std::uintmax_t>(-1), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(free_space_shortfall(c.available, c.needed, "/tmp").has_value(), c.short_of_room)
            << c.available << " free, " << c.needed << " needed";
    }
    // 50 MB plus the 64 MB reserve make 114 MB, more than the 100 MB available.
    EXPECT_EQ(free_space_shortfall(100 * MIB, 50 * MIB, "/tmp/lumo-drive-1"),
              "Not enough free space to download this photo: it needs 50 MB and 64 MB are kept "
              "free, but /tmp/lumo-drive-1 has 100 MB free.");
}

}  // namespace
}  // namespace lumora
