#pragma once

// A TCP relay on 127.0.0.1 that holds every chunk for half a round trip in each direction, so
// that a benchmark sees a network's latency and not only loopback's.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lumora::bench {

class DelayRelay {
  public:
    // Relays connections to 127.0.0.1:target_port; each direction delays by round_trip / 2.
    DelayRelay(std::uint16_t target_port, std::chrono::milliseconds round_trip);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    std::uint16_t port() const { return port_; }
    int connections() const { return connections_.load(); }

  private:
    void accept_loop();
    void relay(int client, int server);

    std::uint16_t target_port_;
    std::chrono::microseconds one_way_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::mutex threads_mutex_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace lumora::bench
