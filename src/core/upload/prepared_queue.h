#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/upload/upload_file.h"

namespace lumora {

// A photo on its way from preparation to sending.
struct QueuedPhoto {
    std::size_t index = 0;  // into the run's pending list
    bool prepared = false;  // false: the sender prepares it itself (or fails it unsent)
    PreparedPhoto photo;
    // The bytes it holds in the queue's budget until it is sent: its body in memory.
    std::uint64_t holding = 0;
    // What the sending found out so far (a lost answer), kept when the photo is put back.
    PhotoSend send;
};

// Between the preparing threads and the sending connections: a bounded number of photo slots and
// a budget of bytes, and a gate that holds the senders while the service cannot be reached. A
// slot is held from the start of preparation until the photo is sent or has failed, so at most
// `capacity` photos are under way at once; so are their bytes: while it is prepared a photo holds
// what its preparation may hold at once, then what its prepared body holds until it is sent.
// Every blocking call returns once the queue is closed.
class PreparedQueue {
  public:
    PreparedQueue(std::size_t capacity, std::uint64_t byte_budget);

    // Preparer: waits for a free slot and for `bytes` to fit in the budget beside the bytes held
    // (a photo larger than the whole budget waits until nothing is held, then goes alone); false
    // once closed. `before_waiting` runs, unlocked, once before a wait for room.
    bool reserve(std::uint64_t bytes, const std::function<void()>& before_waiting = {});
    // Preparer: the photo reserved with `reserved` bytes is prepared and holds photo.holding now.
    void push(QueuedPhoto photo, std::uint64_t reserved);
    // Sender: a photo whose attempt could not reach the service goes first once the gate opens;
    // it keeps its slot.
    void put_back(QueuedPhoto photo);
    // Sender: the next photo once the gate is open, with the gate's epoch at that moment; absent
    // once closed.
    struct Taken {
        QueuedPhoto photo;
        unsigned long long epoch = 0;
    };
    std::optional<Taken> take();
    // Done with a photo that holds `bytes`: its slot and its bytes are free.
    void release(std::uint64_t bytes);

    // Closes the gate if it is still at `epoch` (opened since then means the service answered
    // again); true when this call closed it.
    bool hold(unsigned long long epoch);
    void open();
    // From now on every photo fails unsent with this message; opens the gate.
    void abandon(std::string message);
    std::optional<std::string> abandoned() const;

    void close();

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QueuedPhoto> ready_;
    std::size_t capacity_;
    std::size_t held_ = 0;
    std::uint64_t byte_budget_;
    std::uint64_t held_bytes_ = 0;
    bool gate_open_ = true;
    unsigned long long epoch_ = 0;
    std::optional<std::string> abandoned_;
    bool closed_ = false;
};

}  // namespace lumora
