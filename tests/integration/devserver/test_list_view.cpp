// The local service's list as a real service's index may show it (lagging, empty, in its own
// spelling), and an upload stored and then answered with a gateway's status.

#include <gtest/gtest.h>

#include "devserver_client.h"

namespace lumora::testing {
namespace {

class DevServerListView : public ::testing::Test {
  protected:
    nlohmann::json listed() {
        auto result = post_form(*client, UPLOADED, {{"event_code", EVENT}, {"email", EMAIL}});
        EXPECT_TRUE(result);
        return body_json(result)["filenames"];
    }

    DevServer server;
    std::unique_ptr<httplib::SSLClient> client = client_for(server);
};

TEST_F(DevServerListView, ShowsTheStoredPhotosTheWayItIsSet) {
    ASSERT_EQ(upload(*client, EVENT, EMAIL, "DSC_0001.JPG", "x")->status, 200);
    struct Case {
        nlohmann::json view;
        nlohmann::json names;
    };
    const Case cases[] = {
        {nlohmann::json::object(), {"DSC_0001.JPG"}},
        {{{"spelling", "lower"}}, {"dsc_0001.jpg"}},
        {{{"prefix", "uploads/"}, {"spelling", "lower"}}, {"uploads/dsc_0001.jpg"}},
        {{{"empty", true}}, nlohmann::json::array()},
        {{{"null", true}}, nullptr},
        // Stored a moment ago: behind an hour's lag it does not show yet.
        {{{"lag_seconds", 3600}}, nlohmann::json::array()},
    };
    for (const Case& c : cases) {
        server.set_list_view(c.view);
        EXPECT_EQ(listed(), c.names) << c.view.dump();
    }
}

TEST_F(DevServerListView, RefusesAViewItDoesNotKnow) {
    EXPECT_THROW(server.set_list_view({{"spelling", "title"}}), std::runtime_error);
    EXPECT_THROW(server.set_list_view({{"sorted", true}}), std::runtime_error);
}

TEST_F(DevServerListView, StoreThenAGatewaysStatus) {
    server.script(UPLOAD,
                  nlohmann::json::array({{{"then_status", 504}, {"body", "<html>504</html>"}}}));
    auto result = upload(*client, EVENT, EMAIL, "DSC_0003.JPG", "z");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 504);
    EXPECT_EQ(result->body, "<html>504</html>");
    EXPECT_EQ(server.store_counts(), (std::map<std::string, int>{{"DSC_0003.JPG", 1}}));
}

}  // namespace
}  // namespace lumora::testing
