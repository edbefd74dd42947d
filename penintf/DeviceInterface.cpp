/*
 * Carries out each exported call on one object that owns the bulk reader, the pen button reader,
 * the host's message queue and a device-change thread. init() makes the backend once, sets up the
 * ring and the queue, starts the watcher thread and tries both readers; the watcher thread then
 * opens or closes readers as devices come and go and posts connection changes. Pen reports become
 * pen messages and switch bulk streaming. Locks are taken in the order lifecycle_, devices_,
 * connection_.
 */
#include "DeviceInterface.h"

#include <algorithm>
#include <array>
#include <span>
#include <system_error>

namespace ovintrf {

DeviceInterface::DeviceInterface(BackendFactory makeBackend)
    : makeBackend_(std::move(makeBackend))
    , bulk_(messages_)
    , pen_([this](std::uint16_t report) { onPenReport(report); })
{
}

DeviceInterface::~DeviceInterface()
{
    std::lock_guard guard(lifecycle_);
    exitLocked();
    // The pen reader outlives exit() and ends only here.
    {
        std::lock_guard devices(devices_);
        // Stopped only after exitLocked() has joined the watcher thread, so no arrival can reopen
        // it.
        pen_.stop();
    }
    // The backend goes last, after both readers have stopped.
    backend_.reset();
}

std::int32_t DeviceInterface::init(void* hostWindow)
{
    std::lock_guard guard(lifecycle_);
    if (initialised_)
        return 1;
    if (hostWindow == nullptr)
        return 0;
    try {
        if (!backend_)
            backend_ = makeBackend_();
        // Each init() allocates a fresh, empty ring, so data left from an earlier session is gone.
        if (!backend_ || !bulk_.setUp())
            return 0;
        messages_.open(hostWindow);
        watcher_ = backend_->watch();
        if (!watcher_)
            return 0;
        watchStop_ = false;
        try {
            watchThread_ = std::thread([this] { watchLoop(); });
        } catch (const std::system_error&) {
            watcher_.reset();
            return 0;
        }
        {
            std::lock_guard devices(devices_);
            // The results are ignored: a scanner absent now is started by a later arrival, and
            // init() still succeeds.
            bulk_.start(*backend_);
            pen_.start(*backend_);
        }
        initialised_ = true;
        return 1;
    } catch (...) {
        // Any exception undoes the partial start: the watcher thread is joined and the bulk reader
        // stopped.
        exitLocked();
        return 0;
    }
}

std::int32_t DeviceInterface::exit()
{
    std::lock_guard guard(lifecycle_);
    exitLocked();
    return 1;
}

void DeviceInterface::exitLocked()
{
    // Notifications end first, so that no arrival restarts the bulk reader
    // behind our back.
    if (watchThread_.joinable()) {
        // The flag is set before the interrupt, and watchLoop() checks it right after wait()
        // returns.
        watchStop_ = true;
        watcher_->interrupt();
        watchThread_.join();
    }
    watcher_.reset();
    {
        std::lock_guard devices(devices_);
        bulk_.stop();
        // The pen reader keeps running; only the destructor stops it.
        penRetryUntil_.reset();
    }
    initialised_ = false;
}

void DeviceInterface::watchLoop()
{
    while (!watchStop_) {
        bool retrying;
        {
            std::lock_guard devices(devices_);
            retrying = penRetryUntil_.has_value();
        }
        const std::vector<DeviceChange> changes =
            watcher_->wait(retrying ? kPenOpenRetry : std::chrono::milliseconds(1000));
        if (watchStop_)
            break;
        std::lock_guard devices(devices_);
        for (const DeviceChange& change : changes)
            handleDeviceChange(change);
        // Until the deadline each pass retries with a made-up pen arrival; with the 100 ms wait
        // and 3000 ms patience that is about thirty tries. Past it the retry is dropped until the
        // next real arrival.
        if (penRetryUntil_) {
            if (std::chrono::steady_clock::now() >= *penRetryUntil_)
                penRetryUntil_.reset();
            else
                handleDeviceChange(DeviceChange{DeviceClass::PenHid, true});
        }
    }
}

void DeviceInterface::handleDeviceChange(const DeviceChange& change)
{
    if (change.arrival) {
        std::lock_guard announcing(connection_);
        // Connected means both readers are open, so the message goes out only on the arrival that
        // opens the second of them.
        const bool wasConnected = connected();
        if (change.deviceClass == DeviceClass::Bulk) {
            if (!bulk_.isOpen())
                bulk_.start(*backend_);
        } else if (!pen_.isOpen()) {
            if (pen_.start(*backend_))
                penRetryUntil_.reset();
            else if (!penRetryUntil_)
                penRetryUntil_ = std::chrono::steady_clock::now() + kPenOpenPatience;
        }
        if (!wasConnected && connected())
            messages_.post(OVI_MSG_DEVICE_CONNECTED);
    } else {
        // A removal holds devices_ but not connection_, since stopping a reader waits for its
        // thread.
        const bool wasConnected = connected();
        if (change.deviceClass == DeviceClass::Bulk && bulk_.isOpen())
            bulk_.stop();
        // Either removal takes the pen reader down, as the bulk device and
        // the button are one scanner.
        if (pen_.isOpen())
            pen_.stop();
        penRetryUntil_.reset();
        if (wasConnected && !connected())
            messages_.post(OVI_MSG_DEVICE_DISCONNECTED);
    }
}

void DeviceInterface::onPenReport(std::uint16_t report)
{
    {
        std::lock_guard announcing(connection_);
        if (!connected())
            return;
        // A non-zero report is pen up and zero is pen down; reports that come while not connected
        // are dropped.
        messages_.post(report != 0 ? OVI_MSG_PEN_UP : OVI_MSG_PEN_DOWN);
    }
    // Pen down starts streaming and pen up stops it; these requests are made after connection_ is
    // released.
    if (report != 0)
        bulk_.stopStreaming();
    else
        bulk_.startStreaming();
}

std::int32_t DeviceInterface::readDataChunk(std::uint8_t* buffer, std::int32_t length)
{
    if (!initialised_)
        return 0;
    // A negative length reads nothing.
    const std::size_t wanted = length > 0 ? static_cast<std::size_t>(length) : 0;
    return static_cast<std::int32_t>(bulk_.readChunk(buffer, wanted));
}

std::int32_t DeviceInterface::flush()
{
    if (!initialised_)
        return 0;
    bulk_.flush();
    return 1;
}

std::int32_t DeviceInterface::isEmpty()
{
    return !initialised_ || bulk_.isEmpty() ? 1 : 0;
}

std::int32_t DeviceInterface::bufferSize()
{
    return initialised_ ? static_cast<std::int32_t>(bulk_.capacity()) : 0;
}

std::int32_t DeviceInterface::bufferUsed()
{
    return initialised_ ? static_cast<std::int32_t>(bulk_.used()) : 0;
}

std::int32_t DeviceInterface::isDeviceConnected()
{
    return initialised_ && connected() ? 1 : 0;
}

std::int32_t DeviceInterface::getPin(std::uint8_t* buffer, std::int32_t length)
{
    // Only an 8-byte buffer is accepted, and it is written only when the request succeeds.
    if (!initialised_ || buffer == nullptr || length != 8)
        return 0;
    std::array<std::uint8_t, 8> value{};
    if (!bulk_.readIdentification(value))
        return 0;
    std::copy(value.begin(), value.end(), buffer);
    return 1;
}

std::int32_t DeviceInterface::takeMessage(OviMessage* message, std::int32_t timeoutMs)
{
    if (message == nullptr)
        return 0;
    // A negative timeout becomes zero: one check without waiting.
    return messages_.take(*message, std::chrono::milliseconds(std::max(timeoutMs, 0))) ? 1 : 0;
}

} // namespace ovintrf
