#pragma once

#include "BulkScanReader.h"
#include "HostMessageQueue.h"
#include "PenBackend.h"
#include "PenButtonReader.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace ovintrf {

// The library's one object: the two readers, the host's message queue and
// the device-change thread that stands in for the hidden notification window.
// Each public function is one export; the destructor is the unload.
class DeviceInterface {
public:
    using BackendFactory = std::function<std::unique_ptr<PenBackend>()>;

    // Builds nothing yet: the backend is made by the first init().
    explicit DeviceInterface(BackendFactory makeBackend);
    ~DeviceInterface();
    DeviceInterface(const DeviceInterface&) = delete;
    DeviceInterface& operator=(const DeviceInterface&) = delete;

    std::int32_t init(void* hostWindow);
    std::int32_t exit();
    std::int32_t readDataChunk(std::uint8_t* buffer, std::int32_t length);
    std::int32_t flush();
    std::int32_t isEmpty();
    std::int32_t bufferSize();
    std::int32_t bufferUsed();
    std::int32_t isDeviceConnected();
    std::int32_t getPin(std::uint8_t* buffer, std::int32_t length);
    std::int32_t takeMessage(OviMessage* message, std::int32_t timeoutMs);
    std::int32_t messageFd() { return messages_.fd(); }

    // How long a pen arrival keeps trying to open the HID device: the USB
    // device is announced before the kernel has made its HID node.
    static constexpr std::chrono::milliseconds kPenOpenRetry{100};
    static constexpr std::chrono::milliseconds kPenOpenPatience{3000};

private:
    void exitLocked();
    void watchLoop();
    void handleDeviceChange(const DeviceChange& change);
    void onPenReport(std::uint16_t report);
    bool connected() const { return bulk_.isOpen() && pen_.isOpen(); }

    BackendFactory makeBackend_;
    HostMessageQueue messages_;
    BulkScanReader bulk_;
    PenButtonReader pen_;

    // Serialises init, exit and the unload.
    std::mutex lifecycle_;
    std::unique_ptr<PenBackend> backend_;
    std::atomic<bool> initialised_{false};

    // Serialises the starting and stopping of the readers between the
    // lifecycle calls and the device-change thread.
    std::mutex devices_;
    std::optional<std::chrono::steady_clock::time_point> penRetryUntil_;

    // Held while an arrival opens a reader and announces the connection, and
    // while a pen report is passed on, so that the host never sees a pen
    // message before the connection it belongs to. Never held while a reader
    // thread is waited for.
    std::mutex connection_;

    std::unique_ptr<DeviceWatcher> watcher_;
    std::thread watchThread_;
    std::atomic<bool> watchStop_{false};
};

} // namespace ovintrf
