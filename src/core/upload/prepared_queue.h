#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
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
    // What the sending found out so far (a lost answer), kept when the photo is put back.
    PhotoSend send;
};

// Between the preparing threads and the sending connections: a bounded number of photo slots
// (a slot is held from the start of preparation until the photo is sent or has failed, so at most
// `capacity` prepared photos exist at once) and a gate that holds the senders while the service
// cannot be reached. Every blocking call returns once the queue is closed.
class PreparedQueue {
  public:
    explicit PreparedQueue(std::size_t capacity);

    // Preparer: waits for a free slot; false once closed.
    bool reserve();
    void push(QueuedPhoto photo);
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
    // Sender: done with a photo, its slot is free.
    void release();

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
    bool gate_open_ = true;
    unsigned long long epoch_ = 0;
    std::optional<std::string> abandoned_;
    bool closed_ = false;
};

}  // namespace lumora
