// lumora-devserver-launcher: starts and drives local services for tests that cannot start the
// Linux lumora-devserver themselves, the Windows tests under Wine. It listens on 127.0.0.1 over
// plain HTTP and prints "launcher http://127.0.0.1:PORT/TOKEN"; every request's path begins
// with that random token, so no other local program drives it by chance. Each request is one
// JSON object; the answer is JSON, or status 500 with {"error": "..."}:
//   POST /TOKEN/start {"store_json", "drive_root", "drive_enabled", "bandwidth",
//                      "download_bandwidth", "faults_json", "log_limit"}
//        -> {"id", "port", "pid", "data_dir", "drive_root", "ca_file"}
//   POST /TOKEN/call  {"id", "op", ...} -> {"result"}   (one DevServer member, see below)
//   POST /TOKEN/end   {"id"}                            (stops it and removes its folders)
//   POST /TOKEN/certificates {} -> {"ca_cert", "server_cert", "server_key"}
// It ends on SIGTERM or SIGINT, stopping every service it started.
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/devserver_fixture.h"

namespace {

using lumora::testing::DevServer;
using lumora::testing::DevServerOptions;
using nlohmann::json;

std::string random_token() {
    std::random_device device;
    std::string token;
    for (int i = 0; i < 32; ++i) token += "0123456789abcdef"[device() % 16];
    return token;
}

DevServerOptions options_from(const json& request) {
    DevServerOptions options;
    options.store_json = request.value("store_json", "");
    options.drive_root = request.value("drive_root", "");
    options.drive_enabled = request.value("drive_enabled", true);
    options.bandwidth_bytes_per_second = request.value("bandwidth", std::uint64_t{0});
    options.download_bandwidth_bytes_per_second =
        request.value("download_bandwidth", std::uint64_t{0});
    options.faults_json = request.value("faults_json", "");
    options.request_log_limit = request.value("log_limit", std::size_t{0});
    return options;
}

json describe(int id, const DevServer& server) {
    const std::string base = server.base_url();
    return {{"id", id},
            {"port", std::stoi(base.substr(base.rfind(':') + 1))},
            {"pid", server.pid()},
            {"data_dir", server.data_dir().string()},
            {"drive_root", server.drive_root().string()},
            {"ca_file", server.ca_file().string()}};
}

// One member of DevServer, by name.
json call_member(DevServer& server, const json& request) {
    const std::string op = request.at("op").get<std::string>();
    if (op == "script") {
        server.script(request.at("path").get<std::string>(), request.at("steps"));
    } else if (op == "random_faults") {
        server.random_faults(request.at("path").get<std::string>(),
                             request.at("fraction").get<double>(), request.at("faults"),
                             request.at("seed").get<unsigned>());
    } else if (op == "set_list_view") {
        server.set_list_view(request.at("view"));
    } else if (op == "cut_handshakes") {
        server.cut_handshakes(request.at("handshakes").get<long long>());
    } else if (op == "handshakes_cut") {
        return server.handshakes_cut();
    } else if (op == "reset_faults") {
        server.reset_faults();
    } else if (op == "requests") {
        return request.contains("path") ? server.requests(request.at("path").get<std::string>())
                                        : server.requests();
    } else if (op == "clear_requests") {
        server.clear_requests();
    } else if (op == "set_bandwidth") {
        server.set_bandwidth(request.at("bytes_per_second").get<std::uint64_t>());
    } else if (op == "set_download_bandwidth") {
        server.set_download_bandwidth(request.at("bytes_per_second").get<std::uint64_t>());
    } else if (op == "uploaded_names") {
        return server.uploaded_names(request.at("event_code").get<std::string>(),
                                     request.at("email").get<std::string>());
    } else if (op == "store_counts") {
        return server.store_counts();
    } else if (op == "stop") {
        server.stop();
    } else if (op == "restart") {
        server.restart();
        return describe(request.at("id").get<int>(), server);
    } else {
        throw std::invalid_argument("unknown operation " + op);
    }
    return nullptr;
}

class Launcher {
  public:
    json start(const json& request) {
        auto server = std::make_unique<DevServer>(options_from(request));
        std::lock_guard lock(mutex_);
        const int id = next_id_++;
        json answer = describe(id, *server);
        servers_.emplace(id, std::move(server));
        return answer;
    }

    json call(const json& request) {
        return call_member(find(request.at("id").get<int>()), request);
    }

    void end(int id) {
        std::unique_ptr<DevServer> server;
        {
            std::lock_guard lock(mutex_);
            auto found = servers_.find(id);
            if (found == servers_.end()) return;
            server = std::move(found->second);
            servers_.erase(found);
        }
        // Stopped outside the lock: other tests' calls go on meanwhile.
    }

  private:
    DevServer& find(int id) {
        std::lock_guard lock(mutex_);
        auto found = servers_.find(id);
        if (found == servers_.end())
            throw std::invalid_argument("no service " + std::to_string(id));
        return *found->second;
    }

    std::mutex mutex_;
    int next_id_ = 1;
    std::map<int, std::unique_ptr<DevServer>> servers_;
};

}  // namespace

int main() {
    // SIGTERM and SIGINT wait for one thread, which stops the server; every other thread (the
    // server's pool included) inherits the blocked mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    Launcher launcher;
    httplib::Server server;
    const std::string token = random_token();

    const auto route = [&](const std::string& name, auto handler) {
        server.Post("/" + token + "/" + name, [handler](const httplib::Request& request,
                                                        httplib::Response& response) {
            try {
                const json body = request.body.empty() ? json::object() : json::parse(request.body);
                response.set_content(handler(body).dump(), "application/json");
            } catch (const std::exception& failure) {
                response.status = 500;
                response.set_content(json{{"error", failure.what()}}.dump(), "application/json");
            }
        });
    };
    route("start", [&](const json& body) { return launcher.start(body); });
    route("call", [&](const json& body) { return json{{"result", launcher.call(body)}}; });
    route("end", [&](const json& body) {
        launcher.end(body.at("id").get<int>());
        return json::object();
    });
    route("certificates", [](const json&) {
        const auto& certificates = lumora::testing::test_certificates();
        return json{{"ca_cert", certificates.ca_cert.string()},
                    {"server_cert", certificates.server_cert.string()},
                    {"server_key", certificates.server_key.string()}};
    });

    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "lumora-devserver-launcher: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::thread stopper([&] {
        int signal_number = 0;
        sigwait(&stop_signals, &signal_number);
        server.stop();
    });
    std::printf("launcher http://127.0.0.1:%d/%s\n", port, token.c_str());
    std::fflush(stdout);
    const bool listened = server.listen_after_bind();
    // A server that ended by itself wakes the stopper too.
    ::kill(::getpid(), SIGTERM);
    stopper.join();
    return listened ? 0 : 1;
}
