#include "delay_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>

namespace lumora::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Past the TLS handshakes and the queries: a photo's body is on its way.
constexpr std::uint64_t BULK_BYTES = 64 * 1024;
// A link's own queue beyond its bytes in flight.
constexpr std::size_t LINK_QUEUE_BYTES = 64 * 1024;

struct Chunk {
    Clock::time_point due;
    std::string bytes;
};

}  // namespace

// The link towards the service that every connection shares: a byte leaves it once those before
// it have, at its rate.
struct DelayRelay::Uplink {
    std::uint64_t bytes_per_second = 0;
    std::mutex mutex;
    Clock::time_point next_free = Clock::now();

    // When `bytes` handed over now have crossed the link's rate.
    Clock::time_point crossed(std::size_t bytes) {
        std::lock_guard lock(mutex);
        const auto length =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                static_cast<double>(bytes) / static_cast<double>(bytes_per_second)));
        next_free = std::max(next_free, Clock::now()) + length;
        return next_free;
    }
};

namespace {

// One direction: a reader stamps each chunk with its due time, a writer sends it then. With a
// link, a chunk is due once the link has carried it plus the delay, and the reader takes no more
// while the chunks held exceed `most_held` bytes.
void pipe_direction(int from, int to, std::chrono::microseconds delay,
                    const std::atomic<bool>& stopping,
                    const std::function<void(std::size_t)>& on_bytes = {},
                    DelayRelay::Uplink* link = nullptr, std::size_t most_held = 0) {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Chunk> chunks;
    std::size_t held = 0;
    bool ended = false;
    std::thread writer([&] {
        for (;;) {
            Chunk chunk;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return ended || !chunks.empty(); });
                if (chunks.empty()) break;
                chunk = std::move(chunks.front());
                chunks.pop_front();
                held -= chunk.bytes.size();
            }
            changed.notify_all();
            std::this_thread::sleep_until(chunk.due);
            std::size_t sent = 0;
            while (sent < chunk.bytes.size()) {
                const ssize_t n =
                    ::send(to, chunk.bytes.data() + sent, chunk.bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    ::shutdown(from, SHUT_RD);
                    return;
                }
                sent += static_cast<std::size_t>(n);
            }
        }
        ::shutdown(to, SHUT_WR);
    });
    std::string buffer(64 * 1024, '\0');
    while (!stopping.load()) {
        if (link != nullptr) {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, std::chrono::milliseconds(200),
                             [&] { return held <= most_held; });
            if (held > most_held) continue;
        }
        pollfd watch{from, POLLIN, 0};
        if (::poll(&watch, 1, 200) <= 0) continue;
        const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        const auto size = static_cast<std::size_t>(n);
        if (on_bytes) on_bytes(size);
        const Clock::time_point due = (link ? link->crossed(size) : Clock::now()) + delay;
        std::lock_guard lock(mutex);
        chunks.push_back({due, buffer.substr(0, size)});
        held += size;
        changed.notify_all();
    }
    {
        std::lock_guard lock(mutex);
        ended = true;
    }
    changed.notify_all();
    writer.join();
}

}  // namespace

DelayRelay::DelayRelay(std::uint16_t target_port, std::chrono::milliseconds round_trip,
                       std::uint64_t uplink_bytes_per_second)
    : target_port_(target_port),
      one_way_(std::chrono::duration_cast<std::chrono::microseconds>(round_trip) / 2) {
    if (uplink_bytes_per_second > 0) {
        uplink_ = std::make_shared<Uplink>();
        uplink_->bytes_per_second = uplink_bytes_per_second;
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) throw std::runtime_error("relay: no socket");
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0) {
        throw std::runtime_error("relay: cannot listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

DelayRelay::~DelayRelay() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    // Joined first, so that no thread can be added to the list while it is walked below.
    acceptor_.join();
    ::close(listener_);
    std::lock_guard lock(threads_mutex_);
    for (std::thread& thread : threads_) thread.join();
}

void DelayRelay::accept_loop() {
    while (!stopping_.load()) {
        pollfd watch{listener_, POLLIN, 0};
        if (::poll(&watch, 1, 200) <= 0) continue;
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) continue;
        // Each connection is set up on its own thread: connections opened at once cross the
        // network side by side, as on a real one, not one round trip after the other.
        std::lock_guard lock(threads_mutex_);
        threads_.emplace_back([this, client] { connect_and_relay(client); });
    }
}

void DelayRelay::connect_and_relay(int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(target_port_);
    // The connection's own set-up crosses the network too: one round trip.
    std::this_thread::sleep_for(one_way_ * 2);
    if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(client);
        ::close(server);
        return;
    }
    const int yes = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    ++connections_;
    relay(client, server);
}

void DelayRelay::relay(int client, int server) {
    // What the link holds: its bytes in flight over the one-way delay, and a little queue.
    const std::size_t most_held =
        uplink_ ? static_cast<std::size_t>(static_cast<double>(uplink_->bytes_per_second) *
                                           std::chrono::duration<double>(one_way_).count()) +
                      LINK_QUEUE_BYTES
                : 0;
    std::thread up([&] {
        pipe_direction(
            client, server, one_way_, stopping_,
            [this](std::size_t bytes) {
                const std::uint64_t before = upstream_bytes_.fetch_add(bytes);
                if (before < BULK_BYTES && before + bytes >= BULK_BYTES) {
                    std::lock_guard lock(threads_mutex_);
                    bulk_started_ = Clock::now();
                }
            },
            uplink_.get(), most_held);
    });
    pipe_direction(server, client, one_way_, stopping_);
    up.join();
    ::close(client);
    ::close(server);
}

}  // namespace lumora::bench

namespace lumora::bench {

std::optional<std::chrono::steady_clock::time_point> DelayRelay::bulk_started() const {
    std::lock_guard lock(threads_mutex_);
    return bulk_started_;
}

}  // namespace lumora::bench
