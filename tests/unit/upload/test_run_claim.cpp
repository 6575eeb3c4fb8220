#include <gtest/gtest.h>

#include <memory>

#include "core/upload/run_claim.h"
#include "support/temp_folder.h"

namespace lumora {
namespace {

// A claim is one per event and photographer, seen by every lock of the user (two locks of one
// process as well as two processes), and free again once its holder lets go.
TEST(RunClaim, OnePerEventAndPhotographerUntilItsHolderLetsGo) {
    testing::TempFolder folder;
    const auto claims = folder / "run_claims";  // made on first use
    std::unique_ptr<RunClaim> first =
        RunClaim::try_take(claims, "12345678", "pat@example.com", "the window (process 1)");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(RunClaim::try_take(claims, "12345678", "pat@example.com", "lumora-upload"), nullptr);
    EXPECT_EQ(RunClaim::try_take(claims, "12345678", "Pat@Example.com", "lumora-upload"), nullptr);
    EXPECT_EQ(RunClaim::holder(claims, "12345678", "PAT@example.com"), "the window (process 1)");
    // Another photographer, or another event, is free.
    EXPECT_NE(RunClaim::try_take(claims, "12345678", "sam@example.com", "lumora-upload"), nullptr);
    EXPECT_NE(RunClaim::try_take(claims, "87654321", "pat@example.com", "lumora-upload"), nullptr);

    first.reset();
    const std::unique_ptr<RunClaim> again =
        RunClaim::try_take(claims, "12345678", "pat@example.com", "lumora-upload (process 2)");
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(RunClaim::holder(claims, "12345678", "pat@example.com"), "lumora-upload (process 2)");
}

TEST(RunClaim, AFolderThatCannotBeMadeFailsWithItsName) {
    testing::TempFolder folder;
    testing::write_file(folder / "a file", "x");
    try {
        RunClaim::try_take(folder / "a file" / "run_claims", "12345678", "pat@example.com", "x");
        FAIL() << "no failure";
    } catch (const std::exception& failure) {
        EXPECT_NE(std::string(failure.what()).find("for the runs' claims"), std::string::npos)
            << failure.what();
    }
}

}  // namespace
}  // namespace lumora
