// The Windows stand-in of the local service fixture: lumora-devserver is a Linux program, so
// here it cannot start. The integration tests that use it are skipped before they get here
// (support/windows_integration/integration_skip.cpp); every member says so if one is reached.
#include <stdexcept>

#include "support/devserver_fixture.h"

namespace lumora::testing {
namespace {

[[noreturn]] void absent() {
    throw std::runtime_error("lumora-devserver is a Linux program and cannot start on Windows");
}

}  // namespace

struct DevServer::Impl {};

DevServer::DevServer(DevServerOptions) {
    absent();
}
DevServer::~DevServer() = default;
std::string DevServer::base_url() const {
    absent();
}
std::filesystem::path DevServer::ca_file() const {
    absent();
}
std::filesystem::path DevServer::data_dir() const {
    absent();
}
std::filesystem::path DevServer::drive_root() const {
    absent();
}
lumora::Settings DevServer::settings() const {
    absent();
}
void DevServer::script(const std::string&, const nlohmann::json&) {
    absent();
}
void DevServer::random_faults(const std::string&, double, const nlohmann::json&, unsigned) {
    absent();
}
void DevServer::reset_faults() {
    absent();
}
nlohmann::json DevServer::requests() const {
    absent();
}
nlohmann::json DevServer::requests(const std::string&) const {
    absent();
}
void DevServer::clear_requests() {
    absent();
}
void DevServer::set_bandwidth(std::uint64_t) {
    absent();
}
void DevServer::set_download_bandwidth(std::uint64_t) {
    absent();
}
std::vector<std::string> DevServer::uploaded_names(const std::string&, const std::string&) const {
    absent();
}
std::map<std::string, int> DevServer::store_counts() const {
    absent();
}
int DevServer::pid() const {
    absent();
}
void DevServer::stop() {
    absent();
}
void DevServer::restart() {
    absent();
}
const TestCertificates& test_certificates() {
    absent();
}

}  // namespace lumora::testing
