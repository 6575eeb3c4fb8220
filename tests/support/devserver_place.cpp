// The local service fixture's accessors, the same whichever way the service was started.

#include "support/devserver_place.h"
#include "support/devserver_fixture.h"

namespace fs = std::filesystem;

namespace lumora::testing {

std::string DevServer::base_url() const {
    return "https://" + place().host + ":" + std::to_string(place().port);
}
fs::path DevServer::ca_file() const {
    return test_certificates().ca_cert;
}
fs::path DevServer::data_dir() const {
    return place().data_dir;
}
fs::path DevServer::drive_root() const {
    return place().drive_root;
}

lumora::Settings DevServer::settings() const {
    lumora::Settings settings;
    settings.api_base_url = base_url();
    return settings;
}

}  // namespace lumora::testing
