// The local service fixture of the Windows tests under Wine: lumora-devserver is a Linux
// program, so the Linux side of scripts/windows-test.sh runs lumora-devserver-launcher and names
// it in LUMORA_TEST_DEVSERVER_LAUNCHER ("http://127.0.0.1:PORT/TOKEN"). Each DevServer here asks
// the launcher for a service of its own and drives it through the launcher; the service's
// folders are Linux paths, which Wine shows as Windows paths.
#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include <curl/curl.h>

#include "core/common/path_text.h"
#include "support/devserver_fixture.h"
#include "support/devserver_place.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace lumora::testing {
namespace {

// The variable is read afresh on each call, and unset and empty both count as missing, so a
// request fails with this message before curl is set up.
std::string launcher_address() {
    const char* address = std::getenv("LUMORA_TEST_DEVSERVER_LAUNCHER");
    if (address == nullptr || *address == '\0') {
        throw std::runtime_error(
            "LUMORA_TEST_DEVSERVER_LAUNCHER is not set: the local service is a Linux program, "
            "started for these tests by scripts/windows-test.sh");
    }
    return address;
}

// curl may hand over one answer in several pieces, so each is appended. Returning any count other
// than size * count would make curl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* text) {
    static_cast<std::string*>(text)->append(data, size * count);
    return size * count;
}

// One request to the launcher; its answer, or a failure with the launcher's message.
json ask(const std::string& name, const json& body) {
    // The request's name becomes the last part of the path: "start" is sent to the launcher's
    // address followed by "/start".
    const std::string url = launcher_address() + "/" + name;
    const std::string text = body.dump();
    std::string answer;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) throw std::runtime_error("curl_easy_init failed");
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // curl keeps only the pointer to the body, so text must outlive curl_easy_perform. Setting
    // this option also makes the request a POST.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, text.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(text.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    // The limit covers the whole exchange in seconds, so an operation that takes the launcher
    // longer than two minutes ends in an exception here.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    // The star bypasses a proxy for every host, so proxy variables in the environment cannot
    // divert these local requests.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // The header list may be freed only once the transfer is over. Both releases come before the
    // checks below, which throw.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK) {
        throw std::runtime_error("lumora-devserver-launcher " + name + ": " +
                                 curl_easy_strerror(result));
    }
    // The body is parsed before the status is judged, because a refusal carries its message in the
    // same JSON. If there is no "error" entry, the raw answer is shown instead.
    const json parsed = json::parse(answer);
    if (status != 200) {
        throw std::runtime_error("lumora-devserver-launcher " + name + ": " +
                                 parsed.value("error", answer));
    }
    return parsed;
}

// Wine's own conversions between its Windows paths and the Linux paths behind them.
template <typename Function>
Function wine_function(const char* name) {
    // The lookup happens at run time because only Wine's kernel32 exports these functions; linking
    // to them directly would tie the program to Wine.
    auto* found = reinterpret_cast<Function>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), name)));
    if (found == nullptr) {
        throw std::runtime_error(std::string("not under Wine: kernel32 has no ") + name);
    }
    return found;
}

std::string unix_path(const fs::path& path) {
    using Convert = char* (*)(const wchar_t*);
    // The lookup runs on the first call only. If it throws, the static stays uninitialised and the
    // next call tries again.
    static const auto convert = wine_function<Convert>("wine_get_unix_file_name");
    // A relative path is resolved here, against this process's current folder, since the launcher
    // is a separate process with its own.
    char* converted = convert(fs::absolute(path).c_str());
    if (converted == nullptr) throw std::runtime_error("no Linux path for " + path_shown(path));
    // Wine allocates the result on the process heap and leaves it to the caller, so the text is
    // copied before the buffer is freed.
    std::string text(converted);
    ::HeapFree(::GetProcessHeap(), 0, converted);
    return text;
}

fs::path windows_path(const std::string& path) {
    using Convert = wchar_t* (*)(const char*);
    static const auto convert = wine_function<Convert>("wine_get_dos_file_name");
    wchar_t* converted = convert(path.c_str());
    if (converted == nullptr) throw std::runtime_error("no Windows path for " + path);
    // The same ownership applies as in unix_path: copy first, then free.
    fs::path result(converted);
    ::HeapFree(::GetProcessHeap(), 0, converted);
    return result;
}

}  // namespace

const TestCertificates& test_certificates() {
    // The launcher is asked once per test program, and later calls return the same paths.
    static const TestCertificates certificates = [] {
        const json answer = ask("certificates", json::object());
        return TestCertificates{windows_path(answer.at("ca_cert").get<std::string>()),
                                windows_path(answer.at("server_cert").get<std::string>()),
                                windows_path(answer.at("server_key").get<std::string>())};
    }();
    return certificates;
}

// Deriving from DevServerPlace lets place() return this object itself, so a reference to it sees
// the values of a later restart.
struct DevServer::Impl : DevServerPlace {
    int id = 0;
    int pid = 0;

    // Both the constructor and restart() pass their answers through here, so each must hold all
    // five entries read below; at() throws on a missing one.
    void take(const json& answer) {
        // By name: Schannel checks a certificate against a CA file by its DNS names only, not
        // by the 127.0.0.1 address it also holds.
        host = "localhost";
        id = answer.at("id").get<int>();
        port = answer.at("port").get<int>();
        pid = answer.at("pid").get<int>();
        data_dir = windows_path(answer.at("data_dir").get<std::string>());
        drive_root = windows_path(answer.at("drive_root").get<std::string>());
    }

    // The arguments are taken by value so that "id" and "op" can be added; an operation must not
    // use those two keys itself. For service 3, reset_faults() sends {"id": 3, "op":
    // "reset_faults"}. The answer needs a "result" entry even where the caller ignores it.
    json call(const std::string& op, json arguments = json::object()) const {
        arguments["id"] = id;
        arguments["op"] = op;
        return ask("call", arguments).at("result");
    }
};

DevServer::DevServer(DevServerOptions options) : impl_(std::make_unique<Impl>()) {
    json request = {{"store_json", options.store_json},
                    {"drive_enabled", options.drive_enabled},
                    {"bandwidth", options.bandwidth_bytes_per_second},
                    {"download_bandwidth", options.download_bandwidth_bytes_per_second},
                    {"faults_json", options.faults_json},
                    {"log_limit", options.request_log_limit}};
    // The key is left out when no folder was given. A given one is translated, because the service
    // opens it as a Linux path.
    if (!options.drive_root.empty()) request["drive_root"] = unix_path(options.drive_root);
    impl_->take(ask("start", request));
    // The engine under test checks the service's certificate against the local CA, as on Linux.
    ::_wputenv_s(L"SSL_CERT_FILE", test_certificates().ca_cert.c_str());
}

// An exception leaving a destructor would end the test program, so a failed request is swallowed.
DevServer::~DevServer() {
    try {
        ask("end", {{"id", impl_->id}});
    } catch (const std::exception&) {
        // The launcher ends every service it started when it stops.
    }
}

const DevServerPlace& DevServer::place() const {
    return *impl_;
}

void DevServer::script(const std::string& path, const json& steps) {
    impl_->call("script", {{"path", path}, {"steps", steps}});
}
void DevServer::random_faults(const std::string& path, double fraction, const json& faults,
                              unsigned seed) {
    impl_->call("random_faults",
                {{"path", path}, {"fraction", fraction}, {"faults", faults}, {"seed", seed}});
}
void DevServer::set_list_view(const json& view) {
    impl_->call("set_list_view", {{"view", view}});
}
void DevServer::cut_handshakes(long long handshakes) {
    impl_->call("cut_handshakes", {{"handshakes", handshakes}});
}
long long DevServer::handshakes_cut() const {
    return impl_->call("handshakes_cut").get<long long>();
}
void DevServer::reset_faults() {
    impl_->call("reset_faults");
}
json DevServer::requests() const {
    return impl_->call("requests");
}
// This shares the "requests" operation with the overload above; the presence of "path" is the only
// difference in what is sent.
json DevServer::requests(const std::string& path) const {
    return impl_->call("requests", {{"path", path}});
}
void DevServer::clear_requests() {
    impl_->call("clear_requests");
}
void DevServer::set_bandwidth(std::uint64_t bytes_per_second) {
    impl_->call("set_bandwidth", {{"bytes_per_second", bytes_per_second}});
}
void DevServer::set_download_bandwidth(std::uint64_t bytes_per_second) {
    impl_->call("set_download_bandwidth", {{"bytes_per_second", bytes_per_second}});
}
std::vector<std::string> DevServer::uploaded_names(const std::string& event_code,
                                                   const std::string& email) const {
    return impl_->call("uploaded_names", {{"event_code", event_code}, {"email", email}})
        .get<std::vector<std::string>>();
}
std::map<std::string, int> DevServer::store_counts() const {
    return impl_->call("store_counts").get<std::map<std::string, int>>();
}
// Answered from the last start or restart without asking the launcher.
int DevServer::pid() const {
    return impl_->pid;
}
// The id, port and pid are kept afterwards, and restart() needs the id to name the same service.
void DevServer::stop() {
    impl_->call("stop");
}
// The answer replaces the stored id, port, pid and folders, so values copied from this object
// before the call may be out of date.
void DevServer::restart() {
    impl_->take(impl_->call("restart"));
}

}  // namespace lumora::testing
