// The service's queries of a run go over the one connection that validated, kept alive; a retry
// sends the bytes prepared ahead again instead of fitting the photo once more.

#include <set>

#include "core/net/query_connection.h"
#include "upload_run_fixture.h"

namespace lumora::testing {
namespace {

class QueryConnectionRun : public UploadRunTest {
  protected:
    // The client ports of the requests on these paths: one per connection they came over.
    std::set<long long> connections_of(const std::vector<std::string>& paths) const {
        std::set<long long> ports;
        for (const std::string& path : paths) {
            for (const auto& entry : server.requests(path)) {
                ports.insert(entry["connection"].get<long long>());
            }
        }
        return ports;
    }
};

TEST_F(QueryConnectionRun, ValidationNamesLookupsAndTheCheckShareOneConnection) {
    struct Case {
        const char* what;
        Json upload_faults;
        std::size_t name_queries;  // before the uploads, lookups of lost answers, the check
    };
    const std::vector<Case> cases = {
        {"plain run", Json::array(), 2},
        {"an answer lost", Json::array({{{"then_drop", true}}}), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.clear_requests();
        for (const std::string& name : server.uploaded_names(EVENT, EMAIL)) {
            std::filesystem::remove(server.data_dir() / EVENT / EMAIL / name);
        }
        add_photos(3);
        server.script(UPLOAD_FILE_PATH, c.upload_faults);
        const auto queries = std::make_shared<QueryConnection>(server.settings());
        UploadRunRequest run = request(validation_with("original"));
        run.assignment = validate_upload(*queries, EVENT, EMAIL);
        run.settings.upload_retries = 1;
        run.queries = queries;

        const UploadSummary summary = upload_folder(folder.path(), run);

        EXPECT_EQ(summary.uploaded, 3);
        EXPECT_EQ(server.requests(VALIDATE_UPLOAD_PATH).size(), 1u);
        EXPECT_EQ(server.requests(UPLOADED_FILENAMES_PATH).size(), c.name_queries);
        const std::set<long long> query_ports =
            connections_of({VALIDATE_UPLOAD_PATH, UPLOADED_FILENAMES_PATH});
        EXPECT_EQ(query_ports.size(), 1u);
        EXPECT_EQ(queries->connections_opened(), 1);
        // The photos travel on connections of their own.
        for (const long long port : connections_of({UPLOAD_FILE_PATH})) {
            EXPECT_EQ(query_ports.count(port), 0u);
        }
    }
}

TEST_F(QueryConnectionRun, RetrySendsThePreparedBytesAgainWithoutScalingOnceMore) {
    write_file(folder / "noise.jpg", make_noise_jpeg_of_at_least(1200000));
    // A failure of the service itself (a gateway's 503 after the body would leave the photo's
    // fate to the list).
    server.script(UPLOAD_FILE_PATH, Json::array({{{"status", 500}}}));
    UploadRunRequest run = request(validation_with("1mb"), 1);
    run.settings.upload_retries = 1;

    const UploadSummary summary = upload_folder(folder.path(), run);

    EXPECT_EQ(summary.uploaded, 1);
    const Json sent = server.requests(UPLOAD_FILE_PATH);
    ASSERT_EQ(sent.size(), 2u);
    const auto stored_bytes = read_file(server.data_dir() / EVENT / EMAIL / "noise.jpg").size();
    EXPECT_EQ(sent[0]["bytes"], stored_bytes);
    EXPECT_EQ(sent[1]["bytes"], stored_bytes);
    EXPECT_EQ(lines.starting_with("Scaling noise.jpg (").size(), 1u);
    EXPECT_EQ(lines.starting_with("Scaled noise.jpg: ").size(), 1u);
}

// The service went away and came back after the validation: the kept connection is gone with
// it, and the run's queries go over a new one, losing nothing.
TEST_F(QueryConnectionRun, AKeptConnectionTheServiceClosedIsOpenedAgain) {
    add_photos(2);
    const auto queries = std::make_shared<QueryConnection>(server.settings());
    UploadRunRequest run = request(validation_with("original"));
    run.assignment = validate_upload(*queries, EVENT, EMAIL);
    run.queries = queries;
    server.stop();
    server.restart();

    const UploadSummary summary = upload_folder(folder.path(), run);

    EXPECT_EQ(summary.uploaded, 2);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(server.requests(UPLOADED_FILENAMES_PATH).size(), 2u);
    EXPECT_EQ(connections_of({UPLOADED_FILENAMES_PATH}).size(), 1u);
    EXPECT_EQ(queries->connections_opened(), 2);
}

}  // namespace
}  // namespace lumora::testing
