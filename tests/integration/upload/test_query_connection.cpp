// The service's queries and photos of a run go over its kept-alive connections, starting with the
// one that validated; a retry sends the bytes prepared ahead again instead of fitting the photo
// once more.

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

TEST_F(QueryConnectionRun, TheRunsRequestsShareItsKeptConnections) {
    struct Case {
        const char* what;
        long long workers;
        Json upload_faults;
        std::size_t name_queries;  // before the uploads, lookups of lost answers, the check
        std::size_t most_connections;
        // Whether every later connection resumes the first one's TLS session (one that broke
        // off may leave none to resume).
        bool later_ones_resume;
    };
    const std::vector<Case> cases = {
        // Validation, names, the photos and the check one after the other over one connection.
        {"one worker", 1, Json::array(), 2, 1, true},
        {"two workers", 2, Json::array(), 2, 2, true},
        // The service drops the first photo's connection; the lookup and the rest go on others.
        {"an answer lost", 1, Json::array({{{"then_drop", true}}}), 3, 3, false},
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
        UploadRunRequest run = request(validation_with("original"), c.workers);
        run.assignment = validate_upload(*queries, EVENT, EMAIL);
        run.settings.upload_retries = 1;
        run.queries = queries;

        const UploadSummary summary = upload_folder(folder.path(), run);

        EXPECT_EQ(summary.uploaded, 3);
        EXPECT_EQ(server.requests(VALIDATE_UPLOAD_PATH).size(), 1u);
        EXPECT_EQ(server.requests(UPLOADED_FILENAMES_PATH).size(), c.name_queries);
        const Json all = server.requests();
        const Json photos = server.requests(UPLOAD_FILE_PATH);
        ASSERT_FALSE(all.empty());
        ASSERT_FALSE(photos.empty());
        // The first photo goes over the connection that validated and asked for the names.
        const long long first = all[0]["connection"].get<long long>();
        EXPECT_EQ(photos[0]["connection"].get<long long>(), first);
        const std::set<long long> ports =
            connections_of({VALIDATE_UPLOAD_PATH, UPLOADED_FILENAMES_PATH, UPLOAD_FILE_PATH});
        EXPECT_LE(ports.size(), c.most_connections);
        // Every later connection resumed the TLS session of the first.
        for (const Json& entry : all) {
            const bool later = entry["connection"].get<long long>() != first;
            if (!later || c.later_ones_resume) {
                EXPECT_EQ(entry["tls_resumed"].get<bool>(), later) << entry.dump();
            }
        }
        if (c.most_connections == 1) {
            EXPECT_EQ(queries->connections_opened(), 1);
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
    EXPECT_EQ(queries->connections_opened(), 2);
}

}  // namespace
}  // namespace lumora::testing
