#pragma once

// A TCP relay on 127.0.0.1 that holds every chunk for half a round trip in each direction, so
// that a benchmark sees a network's latency and not only loopback's.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lumora::bench {

class DelayRelay {
  public:
    struct Uplink;  // the link towards the service that every connection shares

    // Relays connections to 127.0.0.1:target_port; each direction delays by round_trip / 2.
    // With an uplink rate, what all connections send towards the service shares that rate, and
    // the relay holds for each connection no more than the link would (its bytes in flight and
    // 64 KiB queued), so a sender feels the link as on a real one instead of handing its bytes
    // over at once.
    DelayRelay(std::uint16_t target_port, std::chrono::milliseconds round_trip,
               std::uint64_t uplink_bytes_per_second = 0);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    std::uint16_t port() const { return port_; }
    int connections() const { return connections_.load(); }
    // When the bytes sent through the relay first passed 64 KiB (a photo's body is flowing).
    std::optional<std::chrono::steady_clock::time_point> bulk_started() const;

  private:
    void accept_loop();
    void connect_and_relay(int client);
    void relay(int client, int server);

    std::uint16_t target_port_;
    std::chrono::microseconds one_way_;
    std::shared_ptr<Uplink> uplink_;  // null: no rate
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::atomic<std::uint64_t> upstream_bytes_{0};
    mutable std::mutex threads_mutex_;
    std::optional<std::chrono::steady_clock::time_point> bulk_started_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace lumora::bench
