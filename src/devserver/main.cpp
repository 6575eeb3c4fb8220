// lumora-devserver: a local stand-in of the Lumora service for tests and demos.

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "devserver/connection_threads.h"
#include "devserver/context.h"
#include "devserver/control.h"
#include "devserver/endpoints.h"
#include "devserver/fault_player.h"
#include "devserver/handshake_cut.h"
#include "devserver/options.h"

using namespace lumora::devserver;

namespace {

// How long requests still being handled may run on after a stop signal before the process ends
// anyway.
constexpr auto STOP_GRACE = std::chrono::seconds(5);

// Failing to open and failing to parse both throw types derived from std::exception, which main()
// reports before it exits with 1.
nlohmann::json read_json_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
}

void configure(httplib::Server& server) {
    server.new_task_queue = [] { return new ConnectionThreads(); };
    server.set_keep_alive_max_count(100000);
    server.set_keep_alive_timeout(60);
    server.set_read_timeout(60);
    server.set_write_timeout(60);
    server.set_payload_max_length(std::size_t{1} << 30);
    // An answer goes out as several writes (headers, then body); with Nagle's algorithm the
    // later ones wait for the client's delayed acknowledgement, about 40 ms on loopback.
    server.set_tcp_nodelay(true);
}

// A slow link holds few bytes on the way; the loopback's large receive buffer would take a whole
// photo at once and show the sender every byte gone while the service still reads them.
void receive_like_a_slow_link(httplib::Server& server) {
    server.set_socket_options([](socket_t socket) {
        httplib::default_socket_options(socket);
        const int window = 8 * 1024;
        setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Writes to a client that has gone must fail, not end the process.
    ::signal(SIGPIPE, SIG_IGN);
    // SIGTERM and SIGINT are taken by one thread with sigwait; block them everywhere else.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    Options options;
    try {
        options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        std::cerr << "lumora-devserver: " << error.what() << "\n" << usage_text();
        return 2;
    }
    if (options.help) {
        std::cout << usage_text();
        return 0;
    }

    std::unique_ptr<ServerContext> context;
    try {
        std::filesystem::create_directories(options.data_dir);
        context = std::make_unique<ServerContext>(options, Store::load(options.store_file));
        if (!options.faults_file.empty()) context->faults.load(read_json_file(options.faults_file));
    } catch (const std::exception& error) {
        std::cerr << "lumora-devserver: " << error.what() << "\n";
        return 1;
    }

    httplib::SSLServer server(options.cert_file.c_str(), options.key_file.c_str());
    if (!server.is_valid()) {
        std::cerr << "lumora-devserver: cannot use the certificate " << options.cert_file
                  << " with the key " << options.key_file << "\n";
        return 1;
    }
    configure(server);
    if (options.bandwidth_bytes_per_second > 0) receive_like_a_slow_link(server);
    install_handshake_cut(server.ssl_context(), context->handshake_cut);
    // While handshakes are cut, a connection made before is as gone as the back end behind it.
    server.set_pre_routing_handler(
        [&context](const httplib::Request& request, httplib::Response& response) {
            if (request.path.rfind("/__control/", 0) == 0 || !context->handshake_cut.cutting()) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            drop_connection(request, response);
            return httplib::Server::HandlerResponse::Handled;
        });
    add_api_endpoints(server, *context);
    add_control_endpoints(server, *context);

    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port <= 0) {
        std::cerr << "lumora-devserver: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }

    std::mutex mutex;
    std::condition_variable finished_changed;
    bool finished = false;
    std::thread stopper([&] {
        int signal_number = 0;
        sigwait(&stop_signals, &signal_number);
        context->shutdown.request();
        server.stop();
        // Requests being handled get a grace period to finish. Idle keep-alive connections
        // would hold the server library for its whole keep-alive time-out, so the process
        // ends without waiting for them.
        auto deadline = std::chrono::steady_clock::now() + STOP_GRACE;
        std::unique_lock lock(mutex);
        while (!finished && context->requests_in_flight.load() > 0 &&
               std::chrono::steady_clock::now() < deadline) {
            finished_changed.wait_for(lock, std::chrono::milliseconds(20));
        }
        if (!finished) {
            std::cout.flush();
            _exit(0);
        }
    });

    std::cout << "listening on https://127.0.0.1:" << port << std::endl;
    bool served = server.listen_after_bind();

    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    finished_changed.notify_all();
    if (!context->shutdown.requested()) pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return served || context->shutdown.requested() ? 0 : 1;
}
