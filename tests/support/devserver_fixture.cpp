/*
 * Runs lumora-devserver as a child process for a test and talks to it over HTTPS on 127.0.0.1.
 * Building a DevServer makes the certificates and a temporary folder, writes the store and fault
 * files there, starts the program and waits until it names its port; the destructor stops it and
 * deletes the folder. Faults, limits and the request log are reached through call(), which needs
 * the service running. The certificates, the SIGPIPE setting and SSL_CERT_FILE are shared by the
 * whole test process.
 */
#include "devserver_fixture.h"

#include "support/build_paths.h"
#include "support/devserver_place.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>

extern char** environ;

namespace fs = std::filesystem;

namespace lumora::testing {

namespace {

// Starts argv[0] with its standard output on stdout_fd. Started from the tests' main thread, the
// child is killed when that thread ends (the end of the test program), however it ends: a test
// stopped by a sanitizer's report would otherwise leave the service running with the test's
// standard error open, and CTest would wait for that until the test's time-out instead of
// reporting the failure. A restart from another thread (a test's outage) is left without it,
// since that thread's end would kill the service. Only async-signal-safe calls after the fork.
pid_t spawn_ending_with_the_tests(char* const argv[], int stdout_fd) {
    const pid_t parent = ::getpid();
#ifdef __linux__
    const bool main_thread = ::gettid() == parent;
#endif
    const pid_t child = ::fork();
    if (child != 0) return child;
#ifdef __linux__
    if (main_thread) ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    // The death signal covers only a parent that ends after prctl was called. If the parent ended
    // between fork and prctl, the child already has another parent, and it leaves here instead of
    // running on alone.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(stdout_fd, STDOUT_FILENO);
    ::execve(argv[0], argv, environ);
    ::_exit(127);
}

constexpr auto START_LIMIT = std::chrono::seconds(20);
constexpr auto STOP_LIMIT = std::chrono::seconds(5);

const char* const DEFAULT_STORE = R"({
  "events": [
    {"code": "12345678", "name": "Test Event", "photo_quality": "2mb"},
    {"code": "11111111", "name": "Original Event", "photo_quality": "original"},
    {"code": "22222222", "name": "One MB Event", "photo_quality": "1mb"},
    {"code": "33333333", "name": "Three MB Event", "photo_quality": "3mb"},
    {"code": "44444444", "name": "No Quality Event"}
  ],
  "photographers": [{"email": "ph@example.com", "name": "Pat Photographer"}],
  "assignments": [
    {"event_code": "12345678", "email": "ph@example.com"},
    {"event_code": "11111111", "email": "ph@example.com"},
    {"event_code": "22222222", "email": "ph@example.com"},
    {"event_code": "33333333", "email": "ph@example.com"},
    {"event_code": "44444444", "email": "ph@example.com"}
  ]
})";

void write_file(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

fs::path make_temp_folder() {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X in place, so the pattern has to be a writable string, which then
    // holds the folder's real name. An empty TMPDIR counts as unset.
    std::string pattern =
        (fs::path(tmp && *tmp ? tmp : "/tmp") / "lumora-devserver-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder for lumora-devserver");
    }
    return pattern;
}

// Runs scripts/make-certs.sh under an exclusive lock, so parallel test processes of one build
// make the certificates once and never read a half-made set.
TestCertificates make_certificates() {
    fs::path folder = binary_dir() / "test-certs";
    fs::create_directories(folder);
    // The lock goes with the open file, so a process that dies while holding it blocks nobody, and
    // the .lock file can stay. O_CLOEXEC keeps the script from holding it too.
    int lock = ::open((folder / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) throw std::runtime_error("cannot open the certificate lock file");
    ::flock(lock, LOCK_EX);
    std::string command = "\"" + (source_dir() / "scripts" / "make-certs.sh").string() + "\" \"" +
                          folder.string() + "\"";
    int status = std::system(command.c_str());
    ::flock(lock, LOCK_UN);
    ::close(lock);
    if (status != 0) throw std::runtime_error("scripts/make-certs.sh failed: " + command);
    return {folder / "ca.pem", folder / "server.pem", folder / "server-key.pem"};
}

}  // namespace

const TestCertificates& test_certificates() {
    // Made on the first call, once per process, even with several threads calling. If it throws,
    // the next call tries again.
    static const TestCertificates certificates = make_certificates();
    return certificates;
}

// The state behind a DevServer. It is itself the DevServerPlace handed out by place(), so a port
// changed by start() shows through references already given out. A pid of -1 means that no child
// is running.
struct DevServer::Impl : DevServerPlace {
    DevServerOptions options;
    fs::path folder;
    pid_t pid = -1;

    // Sends one control request with a client of its own and returns the parsed JSON answer. Any
    // method but GET and DELETE is sent as POST, and body is used by POST only; a null body
    // becomes {}. No answer, a status other than 200 or a body that is not JSON throws.
    nlohmann::json call(const std::string& method, const std::string& target,
                        const nlohmann::json& body = nullptr) const {
        httplib::SSLClient cli("127.0.0.1", port);
        cli.set_ca_cert_path(test_certificates().ca_cert.c_str());
        cli.enable_server_certificate_verification(true);
        cli.set_connection_timeout(10);
        cli.set_read_timeout(30);
        const std::string text = body.is_null() ? "{}" : body.dump();
        httplib::Result result = method == "GET" ? cli.Get(target.c_str())
                                 : method == "DELETE"
                                     ? cli.Delete(target.c_str())
                                     : cli.Post(target.c_str(), text, "application/json");
        if (!result) {
            throw std::runtime_error("devserver control " + target +
                                     " failed: " + httplib::to_string(result.error()));
        }
        if (result->status != 200) {
            throw std::runtime_error("devserver control " + target + " answered " +
                                     std::to_string(result->status) + ": " + result->body);
        }
        return nlohmann::json::parse(result->body);
    }

    void start();
    void stop();
};

// Passes the current port, which the announced one replaces below, so a restart asks for the port
// the service had before. Limits of 0 are left out of the command line.
void DevServer::Impl::start() {
    std::vector<std::string> args = {devserver_program().string(),
                                     "--port",
                                     std::to_string(port),
                                     "--cert",
                                     test_certificates().server_cert.string(),
                                     "--key",
                                     test_certificates().server_key.string(),
                                     "--store",
                                     (folder / "store.json").string(),
                                     "--data-dir",
                                     data_dir.string(),
                                     "--drive-root",
                                     drive_root.string()};
    if (!options.drive_enabled) args.push_back("--no-drive");
    if (!options.faults_json.empty()) {
        args.push_back("--faults");
        args.push_back((folder / "faults.json").string());
    }
    if (options.request_log_limit > 0) {
        args.push_back("--log-limit");
        args.push_back(std::to_string(options.request_log_limit));
    }
    if (options.bandwidth_bytes_per_second > 0) {
        args.push_back("--bandwidth");
        args.push_back(std::to_string(options.bandwidth_bytes_per_second));
    }
    if (options.download_bandwidth_bytes_per_second > 0) {
        args.push_back("--download-bandwidth");
        args.push_back(std::to_string(options.download_bandwidth_bytes_per_second));
    }
    // These pointers lead into the strings of args, so args must not change until the child is
    // started. The closing null ends the list for execve.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // Both ends close on exec, but the child's standard output is a dup2 copy, which stays open.
    // The parent closes its writing end right after the start, so that read() returns 0 once a
    // child that fails to start has ended, without waiting out the 20 seconds.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid = spawn_ending_with_the_tests(argv.data(), out[1]);
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        pid = -1;
        throw std::runtime_error(std::string("cannot start ") + argv[0]);
    }

    // Wait for "listening on https://127.0.0.1:PORT".
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + START_LIMIT;
    // The line may come in pieces, so they are gathered until the newline. The deadline holds for
    // the whole wait: if the first piece took 15 s, poll gets 5000 ms for the next. Time-out,
    // error or end of output leaves the loop, and the text so far is judged below.
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd watch{out[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&watch, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[256];
        ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    const std::string prefix = "listening on https://127.0.0.1:";
    auto at = line.find(prefix);
    int listening = 0;
    if (at != std::string::npos) listening = std::atoi(line.c_str() + at + prefix.size());
    if (listening > 0) port = listening;
    if (listening <= 0) {
        // Stopped before the throw, since a child that is running but said something else would be
        // left behind.
        stop();
        throw std::runtime_error("lumora-devserver did not start (it said: \"" + line + "\")");
    }
}

void DevServer::Impl::stop() {
    // Lets the destructor follow an earlier stop(). It also matters for kill, where -1 would
    // address every process this user may signal.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + STOP_LIMIT;
    int status = 0;
    // With WNOHANG, 0 means still running; once the child has ended, this same call reaps it.
    // After 5 s SIGKILL is sent, and the wait that follows may block.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
}

DevServer::DevServer(DevServerOptions options) : impl_(std::make_unique<Impl>()) {
    // A dropped connection must fail the client's write, not end the test process.
    ::signal(SIGPIPE, SIG_IGN);
    const TestCertificates& certificates = test_certificates();
    ::setenv("SSL_CERT_FILE", certificates.ca_cert.c_str(), 1);

    impl_->host = "127.0.0.1";
    impl_->options = std::move(options);
    impl_->folder = make_temp_folder();
    try {
        impl_->data_dir = impl_->folder / "data";
        fs::create_directories(impl_->data_dir);
        impl_->drive_root = impl_->options.drive_root;
        if (impl_->drive_root.empty()) {
            impl_->drive_root = impl_->folder / "drive";
            fs::create_directories(impl_->drive_root);
        }
        write_file(impl_->folder / "store.json", impl_->options.store_json.empty()
                                                     ? std::string(DEFAULT_STORE)
                                                     : impl_->options.store_json);
        if (!impl_->options.faults_json.empty()) {
            write_file(impl_->folder / "faults.json", impl_->options.faults_json);
        }
        impl_->start();
    } catch (...) {
        // The destructor does not run when the constructor throws, so the folder is removed here.
        // The error code keeps a failed removal from replacing the exception being passed on.
        std::error_code ignored;
        fs::remove_all(impl_->folder, ignored);
        throw;
    }
}

DevServer::~DevServer() {
    // The service is stopped first, since it could otherwise still write into the folder while it
    // is being deleted.
    impl_->stop();
    std::error_code ignored;
    fs::remove_all(impl_->folder, ignored);
}

const DevServerPlace& DevServer::place() const {
    return *impl_;
}

namespace {
// One step written without its list (an easy slip with brace initialisation) is a list of one.
nlohmann::json as_step_list(const nlohmann::json& steps) {
    return steps.is_object() ? nlohmann::json::array({steps}) : steps;
}
}  // namespace

void DevServer::script(const std::string& path, const nlohmann::json& steps) {
    impl_->call("POST", "/__control/script", {{"path", path}, {"steps", as_step_list(steps)}});
}

void DevServer::random_faults(const std::string& path, double fraction,
                              const nlohmann::json& faults, unsigned seed) {
    impl_->call(
        "POST", "/__control/random",
        {{"path", path}, {"fraction", fraction}, {"faults", as_step_list(faults)}, {"seed", seed}});
}

void DevServer::set_list_view(const nlohmann::json& view) {
    impl_->call("POST", "/__control/list", view);
}

void DevServer::reset_faults() {
    impl_->call("POST", "/__control/reset");
}

nlohmann::json DevServer::requests() const {
    return impl_->call("GET", "/__control/requests");
}

nlohmann::json DevServer::requests(const std::string& path) const {
    return impl_->call("GET",
                       "/__control/requests?path=" + httplib::detail::encode_query_param(path));
}

void DevServer::clear_requests() {
    impl_->call("DELETE", "/__control/requests");
}

void DevServer::set_bandwidth(std::uint64_t bytes_per_second) {
    impl_->call("POST", "/__control/bandwidth", {{"bytes_per_second", bytes_per_second}});
}

void DevServer::set_download_bandwidth(std::uint64_t bytes_per_second) {
    impl_->call("POST", "/__control/bandwidth", {{"download_bytes_per_second", bytes_per_second}});
}

std::vector<std::string> DevServer::uploaded_names(const std::string& event_code,
                                                   const std::string& email) const {
    auto answer = impl_->call(
        "GET", "/__control/uploads?event_code=" + httplib::detail::encode_query_param(event_code) +
                   "&email=" + httplib::detail::encode_query_param(email));
    return answer.at("names").get<std::vector<std::string>>();
}

std::map<std::string, int> DevServer::store_counts() const {
    std::map<std::string, int> counts;
    // Read from disk, so this also works while the service is stopped. Without the file the counts
    // are empty.
    std::ifstream journal(impl_->data_dir / "stored-uploads.log");
    for (std::string line; std::getline(journal, line);) {
        // The text after the last tab is counted: two lines that end in a tab and a.jpg give a.jpg
        // = 2. A line without a tab counts whole.
        const auto tab = line.rfind('\t');
        ++counts[tab == std::string::npos ? line : line.substr(tab + 1)];
    }
    return counts;
}

int DevServer::pid() const {
    return impl_->pid;
}

void DevServer::cut_handshakes(long long handshakes) {
    impl_->call("POST", "/__control/cut_handshakes", {{"handshakes", handshakes}});
}

long long DevServer::handshakes_cut() const {
    return impl_->call("GET", "/__control/cut_handshakes")["handshakes_cut"].get<long long>();
}

void DevServer::stop() {
    impl_->stop();
}

void DevServer::restart() {
    // Folder, store file, drive root and options are kept; only the process is new. If the start
    // throws, pid is -1 again and the destructor has nothing left to stop.
    impl_->stop();
    impl_->start();
}

}  // namespace lumora::testing
