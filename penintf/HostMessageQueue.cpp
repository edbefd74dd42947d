/*
 * Queues messages for the host and mirrors them on an eventfd that is signalled while the queue
 * holds a message, so the host can poll messageFd() or block in take().
 */
#include "HostMessageQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace ovintrf {

const char* messageName(std::uint32_t message)
{
    switch (message) {
    case OVI_MSG_DEVICE_CONNECTED:
        return OVI_MSG_NAME_DEVICE_CONNECTED;
    case OVI_MSG_DEVICE_DISCONNECTED:
        return OVI_MSG_NAME_DEVICE_DISCONNECTED;
    case OVI_MSG_BUFFER_OVERRUN:
        return OVI_MSG_NAME_BUFFER_OVERRUN;
    case OVI_MSG_PEN_DOWN:
        return OVI_MSG_NAME_PEN_DOWN;
    case OVI_MSG_PEN_UP:
        return OVI_MSG_NAME_PEN_UP;
    default:
        return nullptr;
    }
}

HostMessageQueue::HostMessageQueue()
    : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

HostMessageQueue::~HostMessageQueue()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void HostMessageQueue::clearSignalLocked()
{
    if (fd_ < 0)
        return;
    // The descriptor is non-blocking and made without EFD_SEMAPHORE, so one read resets the
    // counter to zero, and a read on a clear one just fails.
    eventfd_t value = 0;
    (void)::eventfd_read(fd_, &value);
}

void HostMessageQueue::open(void* window)
{
    std::lock_guard guard(lock_);
    queue_.clear();
    clearSignalLocked();
    // Messages posted from now on carry this window.
    window_ = window;
}

void HostMessageQueue::post(std::uint32_t message)
{
    {
        std::lock_guard guard(lock_);
        // A full queue drops the new message.
        if (queue_.size() >= kCapacity)
            return;
        queue_.push_back(OviMessage{window_, message, messageName(message)});
        // Only the step from empty to one message signals; take() clears the signal when it
        // empties the queue.
        if (queue_.size() == 1 && fd_ >= 0)
            (void)::eventfd_write(fd_, 1);
    }
    arrived_.notify_all();
}

bool HostMessageQueue::take(OviMessage& message, std::chrono::milliseconds wait)
{
    std::unique_lock guard(lock_);
    // The predicate guards against spurious wakeups; a zero wait checks the queue once.
    if (!arrived_.wait_for(guard, wait, [this] { return !queue_.empty(); }))
        return false;
    message = queue_.front();
    queue_.pop_front();
    if (queue_.empty())
        clearSignalLocked();
    return true;
}

} // namespace ovintrf
