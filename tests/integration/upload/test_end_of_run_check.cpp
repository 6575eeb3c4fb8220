// After the sending, the run checks its uploads against the service's list, trusting the list
// only as far as it shows the run's own stores: a list that lags, spells names its own way or
// shows nothing never has a photo sent twice or a stored photo counted failed.

#include "upload_run_fixture.h"

namespace lumora::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const std::string RESENT_END = " but does not list it; it is sent once more.";

class EndOfRunCheck : public UploadRunTest {
  protected:
    // Three photos sent one after the other (IMG_100, IMG_101, IMG_102).
    UploadSummary run_three() {
        add_photos(3);
        return upload_folder(folder.path(), request(validation_with("original"), 1));
    }
    static std::map<std::string, int> each(int first, int second, int third) {
        return {{"IMG_100.jpg", first}, {"IMG_101.jpg", second}, {"IMG_102.jpg", third}};
    }
};

// What the list shows decides nothing when it does not show the run's photos, and confirms them
// under whatever spelling it has; no photo is sent twice either way.
TEST_F(EndOfRunCheck, ListBehavioursNeverDoubleTheRun) {
    struct Case {
        const char* label;
        Json view;
        bool inconclusive;
        // A rerun at once skips what the list shows, read in its own spelling (learnt from the
        // ledger's records); a list that shows nothing cannot spare the rerun its sends.
        int rerun_sends;
    };
    const Case cases[] = {
        {"passed through", Json::object(), false, 0},
        {"always empty", {{"empty", true}}, true, 3},
        {"null", {{"null", true}}, true, 3},
        {"lags a minute behind the stores", {{"lag_seconds", 60}}, true, 3},
        {"lower case", {{"spelling", "lower"}}, false, 0},
        {"upper case", {{"spelling", "upper"}}, false, 0},
        {"a folder in front", {{"prefix", "uploads/"}}, false, 0},
        {"a folder in front, lower case",
         {{"prefix", "uploads/"}, {"spelling", "lower"}},
         false,
         0},
    };
    add_photos(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fresh_service();
        server.set_list_view(c.view);

        const UploadSummary summary =
            upload_folder(folder.path(), request(validation_with("original"), 1));

        EXPECT_EQ(summary.uploaded, 3);
        EXPECT_EQ(summary.failed, 0);
        EXPECT_EQ(server.store_counts(), each(1, 1, 1));
        EXPECT_EQ(summary.list_check_inconclusive, c.inconclusive);
        EXPECT_THAT(summary.unconfirmed, IsEmpty());
        EXPECT_THAT(lines.lines(), Not(Contains(HasSubstr(RESENT_END))));
        EXPECT_EQ(lines.starting_with(LIST_INCONCLUSIVE_LINE).size(), c.inconclusive ? 1u : 0u);
        EXPECT_EQ(format_summary(summary).find(LIST_INCONCLUSIVE_LINE) != std::string::npos,
                  c.inconclusive);

        server.clear_requests();
        const UploadSummary rerun =
            upload_folder(folder.path(), request(validation_with("original"), 1));
        EXPECT_EQ(server.requests(UPLOAD_FILE_PATH).size(),
                  static_cast<std::size_t>(c.rerun_sends));
        EXPECT_EQ(rerun.skipped, 3 - c.rerun_sends);
        EXPECT_EQ(rerun.failed, 0);
    }
}

// A list that is a little behind is asked again after a wait, and then confirms the photos.
TEST_F(EndOfRunCheck, LaggingListIsAskedAgainAfterAWait) {
    server.set_list_view({{"lag_seconds", 60}});
    // The list catches up during the first wait.
    time.on_sleep = [this](double) { server.set_list_view(Json::object()); };
    const double start = time.now();

    const UploadSummary summary = run_three();

    EXPECT_EQ(summary.uploaded, 3);
    EXPECT_FALSE(summary.list_check_inconclusive);
    EXPECT_THAT(summary.unconfirmed, IsEmpty());
    EXPECT_EQ(server.store_counts(), each(1, 1, 1));
    EXPECT_DOUBLE_EQ(time.now() - start, 2);
}

// A list that shows nothing is waited for about half a minute in all, no longer.
TEST_F(EndOfRunCheck, ListThatShowsNothingIsWaitedForAboutHalfAMinute) {
    server.set_list_view({{"empty", true}});
    const double start = time.now();

    const UploadSummary summary = run_three();

    EXPECT_TRUE(summary.list_check_inconclusive);
    EXPECT_GE(time.now() - start, 15);
    EXPECT_LE(time.now() - start, 35);
}

// A photo the service answered as stored but does not keep: sent once more when a photo accepted
// after it is listed; failed when it is missing so again; only warned about when nothing
// accepted after it is listed (the list may just not be there yet).
TEST_F(EndOfRunCheck, MissingPhotosGoOnceMoreOnlyWhenALaterPhotoIsListed) {
    const Json unstored = {{"accept_unstored", true}};
    const Json pass = {{"pass", true}};
    // Photos by the place they went in (0, 1, 2: first, second, third), and how often each.
    using Counts = std::vector<int>;
    struct Case {
        const char* label;
        Json steps;  // for the uploads, in the order they go
        Counts sent;
        Counts stored;
        std::vector<int> failed;
        std::vector<int> unconfirmed;
    };
    const Case cases[] = {
        {"the first not kept, then kept", Json::array({unstored}), {2, 1, 1}, {1, 1, 1}, {}, {}},
        {"the first never kept, the second kept when sent again",
         Json::array({unstored, unstored, pass, unstored}),
         {2, 2, 1},
         {0, 1, 1},
         {0},
         {}},
        {"the last not kept: nothing after it tells",
         Json::array({pass, pass, unstored}),
         {1, 1, 1},
         {1, 1, 0},
         {},
         {2}},
    };
    add_photos(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fresh_service();
        server.script(UPLOAD_FILE_PATH, c.steps);

        const UploadSummary summary =
            upload_folder(folder.path(), request(validation_with("original"), 1));

        // The photos in the order they first went.
        std::vector<std::string> order;
        for (const auto& entry : server.requests(UPLOAD_FILE_PATH)) {
            const std::string name = entry["file_name"].get<std::string>();
            if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
        }
        ASSERT_EQ(order.size(), 3u);
        const auto by_place = [&](const Counts& counts) {
            std::map<std::string, int> named;
            for (std::size_t i = 0; i < counts.size(); ++i) {
                if (counts[i] != 0) named[order[i]] = counts[i];
            }
            return named;
        };
        const auto names = [&](const std::vector<int>& places) {
            std::vector<std::string> named;
            for (const int place : places) named.push_back(order[static_cast<std::size_t>(place)]);
            return named;
        };
        EXPECT_EQ(sent_counts(), by_place(c.sent));
        EXPECT_EQ(server.store_counts(), by_place(c.stored));
        std::vector<std::string> failed;
        for (const UploadFailure& failure : summary.failures) {
            failed.push_back(failure.filename);
            EXPECT_EQ(failure.error,
                      "The service accepted " + failure.filename + " but does not list it");
        }
        EXPECT_EQ(failed, names(c.failed));
        EXPECT_EQ(summary.failed, static_cast<long long>(c.failed.size()));
        EXPECT_EQ(summary.uploaded, 3 - static_cast<long long>(c.failed.size()));
        EXPECT_THAT(summary.unconfirmed, ElementsAreArray(names(c.unconfirmed)));
        EXPECT_FALSE(summary.list_check_inconclusive);
    }
}

TEST_F(EndOfRunCheck, ServiceWithoutTheListSaysTheCheckWasNotMade) {
    add_photos(1);
    // The run's own question and the check both find no endpoint.
    server.script(UPLOADED_FILENAMES_PATH, Json::array({{{"status", 404}}, {{"status", 404}}}));

    const UploadSummary summary =
        upload_folder(folder.path(), request(validation_with("original"), 1));

    EXPECT_EQ(summary.uploaded, 1);
    EXPECT_THAT(lines.lines(),
                Contains("The uploads of this run could not be checked against the service: it "
                         "does not list the uploaded photos."));
}

}  // namespace
}  // namespace lumora::testing
