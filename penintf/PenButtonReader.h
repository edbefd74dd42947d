#pragma once

#include "PenBackend.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace ovintrf {

// Reads the pen button's 2-byte HID reports on a thread of its own and hands
// each one, as one 16-bit value, to the owner (on that thread).
class PenButtonReader {
public:
    using ReportHandler = std::function<void(std::uint16_t report)>;

    explicit PenButtonReader(ReportHandler onReport);
    ~PenButtonReader();
    PenButtonReader(const PenButtonReader&) = delete;
    PenButtonReader& operator=(const PenButtonReader&) = delete;

    // Stops a running reader, opens the first pen device and starts the
    // thread. False when there is no pen or the thread could not start.
    bool start(PenBackend& backend);
    // Ends the thread and closes the device.
    void stop();
    bool isOpen() const { return open_.load(); }

private:
    void stopLocked();
    void run(PenDevice& device);

    ReportHandler onReport_;

    // Guards the device and the thread; the pen thread never takes it.
    std::mutex state_;
    std::unique_ptr<PenDevice> device_;
    std::thread thread_;
    std::atomic<bool> open_{false};

    // Lets a reader whose device failed sleep until it is stopped.
    std::mutex idle_;
    std::condition_variable stopped_;
    bool stopRequested_ = false;
};

} // namespace ovintrf
