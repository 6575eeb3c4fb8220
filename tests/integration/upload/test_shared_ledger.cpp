// The ledger shared with other programs: a run whose ledger another program keeps locked goes on
// at full speed, queues its records and says which photos it could not record.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <string>

#include "core/common/path_text.h"
#include "core/upload/upload_folder.h"
#include "core/upload/upload_ledger.h"
#include "integration/upload/upload_run_fixture.h"

namespace lumora {
namespace {

using testing::EMAIL;
using testing::EVENT;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::validation_with;

using SharedLedger = testing::UploadRunTest;

TEST_F(SharedLedger, ALockedLedgerCostsTheRunNothingAndTheReportSaysSo) {
    add_photos(6);
    sqlite3* other_program = nullptr;
    ASSERT_EQ(sqlite3_open(path_text(ledger->file()).c_str(), &other_program), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other_program, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    const UploadSummary summary = upload_folder(folder.path(), request(validation_with("2mb")));

    EXPECT_EQ(summary.uploaded, 6);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(summary.unrecorded, 6);
    EXPECT_THAT(
        format_summary(summary),
        HasSubstr("  Not recorded in the upload ledger (another program kept it locked): 6"));
    // This program still knows what it stored.
    for (const std::string& name : all_names(6)) {
        EXPECT_TRUE(ledger->find(EVENT, EMAIL, name).has_value()) << name;
    }

    sqlite3_close(other_program);  // ends its transaction
    server.clear_requests();
    const UploadSummary again = upload_folder(folder.path(), request(validation_with("2mb")));
    EXPECT_EQ(again.skipped, 6);
    EXPECT_EQ(again.unrecorded, 0);
    EXPECT_THAT(format_summary(again), Not(HasSubstr("Not recorded")));
    EXPECT_THAT(server.requests(UPLOAD_FILE_PATH), IsEmpty());
    const UploadLedger reopened(ledger->file());
    for (const std::string& name : all_names(6)) {
        EXPECT_TRUE(reopened.find(EVENT, EMAIL, name).has_value()) << name;
    }
    std::map<std::string, int> once;
    for (const std::string& name : all_names(6)) once[name] = 1;
    EXPECT_EQ(server.store_counts(), once);
}

}  // namespace
}  // namespace lumora
