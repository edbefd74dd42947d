#pragma once

#include "Ovintrf.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace ovintrf {

// Stands in for the host window's message queue: the library's threads post,
// the host takes on a thread of its own. Posting never blocks on the host.
class HostMessageQueue {
public:
    // As many messages as a window's queue holds; a host that never drains
    // the queue costs bounded memory.
    static constexpr std::size_t kCapacity = 10000;

    HostMessageQueue();
    ~HostMessageQueue();
    HostMessageQueue(const HostMessageQueue&) = delete;
    HostMessageQueue& operator=(const HostMessageQueue&) = delete;

    // Empties the queue and addresses later messages to `window`.
    void open(void* window);
    // Queues a message (a registered OVI_MSG_* code); dropped when full.
    void post(std::uint32_t message);
    // Takes the oldest message, waiting up to `wait` for one.
    bool take(OviMessage& message, std::chrono::milliseconds wait);
    // Readable while a message waits; -1 when none could be made.
    int fd() const { return fd_; }

private:
    void clearSignalLocked();

    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<OviMessage> queue_;
    void* window_ = nullptr;
    int fd_ = -1;
};

// The registered name of a message code, or nullptr for an unknown code.
const char* messageName(std::uint32_t message);

} // namespace ovintrf
