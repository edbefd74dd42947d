#pragma once

// The face of the USB layer beneath the pen interface: the bulk data device
// with its asynchronous reads and driver requests, the pen button's HID
// device, and plug/unplug notifications. SystemBackend puts libusb and hidapi
// beneath it; the tests put a fake.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace ovintrf {

// The pen button's HID device.
inline constexpr std::uint16_t kPenVendorId = 0x0912;
inline constexpr std::uint16_t kPenProductId = 0x5678;

// The four requests of the bulk device's driver.
enum class DriverRequest {
    StartStreaming,
    StopStreaming,
    EndOfReading,        // sent when the reader stops
    ReadIdentification,  // answers 8 bytes
};

enum class TransferStatus {
    Completed,  // the length says how many bytes arrived
    Cancelled,  // after cancel(); bytes that arrived before count
    Error,      // the read failed; the device may still be there
    NoDevice,   // the device is gone
};

// One asynchronous bulk read. The transfer owns its buffer, so the buffer
// lives exactly as long as the transfer; the device only fills it.
//
// Contract: submit(), cancel() and the completion run on the thread that
// calls BulkDevice::handleEvents(). After a successful submit() exactly one
// completion follows, also after cancel() or when the device goes away. A
// transfer must not be destroyed while a completion is due.
class BulkTransfer {
public:
    using Completion = std::function<void(BulkTransfer&, TransferStatus, std::size_t length)>;

    BulkTransfer(std::size_t size, Completion done) : buffer_(size), done_(std::move(done)) {}
    virtual ~BulkTransfer() = default;
    BulkTransfer(const BulkTransfer&) = delete;
    BulkTransfer& operator=(const BulkTransfer&) = delete;

    // Starts a read into the buffer. False when the device refused it (then
    // no completion follows).
    virtual bool submit() = 0;
    // Asks for an early end of a submitted read.
    virtual void cancel() = 0;

    std::span<std::uint8_t> buffer() { return buffer_; }

protected:
    void complete(TransferStatus status, std::size_t length) { done_(*this, status, length); }

private:
    std::vector<std::uint8_t> buffer_;
    Completion done_;
};

// The opened bulk data device.
class BulkDevice {
public:
    virtual ~BulkDevice() = default;

    // A transfer reading at least `size` bytes per submission.
    virtual std::unique_ptr<BulkTransfer> makeTransfer(std::size_t size, BulkTransfer::Completion done) = 0;
    // Runs the completions that are due, waiting a short while for one.
    // Returns early after interrupt(). One thread only: the reader's.
    virtual void handleEvents() = 0;
    // Makes a running or the next handleEvents() return soon. Any thread.
    virtual void interrupt() = 0;
    // Sends a driver request and waits for its answer; `reply` is filled for
    // ReadIdentification and empty otherwise. True only when the device
    // accepted it and filled all of `reply`. Any thread.
    virtual bool request(DriverRequest request, std::span<std::uint8_t> reply) = 0;
};

// The opened pen-button HID device.
class PenDevice {
public:
    virtual ~PenDevice() = default;

    // Reads one report: its length, 0 when none came for a while or after
    // wake(), negative on an error.
    virtual int read(std::span<std::uint8_t> report) = 0;
    // Makes a pending read() return soon. Any thread.
    virtual void wake() = 0;
};

enum class DeviceClass { Bulk, PenHid };

struct DeviceChange {
    DeviceClass deviceClass;
    bool arrival;  // else removal
};

// Plug and unplug notifications of both device classes.
class DeviceWatcher {
public:
    virtual ~DeviceWatcher() = default;

    // Waits up to `timeout` and returns the changes seen, oldest first.
    virtual std::vector<DeviceChange> wait(std::chrono::milliseconds timeout) = 0;
    // Makes a running or the next wait() return soon. Any thread.
    virtual void interrupt() = 0;
};

class PenBackend {
public:
    virtual ~PenBackend() = default;

    // The first present bulk data device, or nullptr.
    virtual std::unique_ptr<BulkDevice> openBulk() = 0;
    // The first present pen-button device, or nullptr.
    virtual std::unique_ptr<PenDevice> openPen() = 0;
    // Starts watching both classes; nullptr when that is not possible.
    virtual std::unique_ptr<DeviceWatcher> watch() = 0;
};

} // namespace ovintrf
