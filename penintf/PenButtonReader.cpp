/*
 * Runs one thread that reads pen-button HID reports and hands each to the handler as a 16-bit
 * value. The state_ mutex serialises start and stop; stopRequested_, guarded by idle_ and
 * signalled through stopped_ and the device's wake(), ends the thread. The thread is joined before
 * the device is destroyed, since it reads through a reference to it.
 */
#include "PenButtonReader.h"

#include <array>
#include <system_error>

namespace ovintrf {

PenButtonReader::PenButtonReader(ReportHandler onReport)
    : onReport_(std::move(onReport))
{
}

PenButtonReader::~PenButtonReader()
{
    stop();
}

bool PenButtonReader::start(PenBackend& backend)
{
    std::lock_guard guard(state_);
    stopLocked();
    std::unique_ptr<PenDevice> device = backend.openPen();
    if (!device)
        return false;
    {
        std::lock_guard idle(idle_);
        stopRequested_ = false;
    }
    try {
        // The thread captures the device object itself, whose address survives the move into
        // device_; if the thread cannot be made, the local pointer destroys the device.
        thread_ = std::thread([this, &device = *device] { run(device); });
    } catch (const std::system_error&) {
        return false;
    }
    device_ = std::move(device);
    open_ = true;
    return true;
}

void PenButtonReader::stop()
{
    std::lock_guard guard(state_);
    stopLocked();
}

void PenButtonReader::stopLocked()
{
    if (!device_)
        return;
    {
        std::lock_guard idle(idle_);
        stopRequested_ = true;
    }
    stopped_.notify_all();
    device_->wake();
    if (thread_.joinable())
        thread_.join();
    open_ = false;
    device_.reset();
}

void PenButtonReader::run(PenDevice& device)
{
    auto stopping = [this] {
        std::lock_guard idle(idle_);
        return stopRequested_;
    };
    while (!stopping()) {
        std::array<std::uint8_t, 2> report{};
        const int length = device.read(report);
        // Checked again because wake() makes read() return during a stop.
        if (stopping())
            break;
        if (length < 0) {
            // A device that failed (mostly: unplugged) would fail every
            // further read at once; wait for the stop instead of spinning.
            std::unique_lock idle(idle_);
            stopped_.wait(idle, [this] { return stopRequested_; });
            break;
        }
        if (length == 0)
            continue;
        // The first byte is the low one: {0x01, 0x00} gives 1, and a one-byte report leaves the
        // zeroed high byte.
        onReport_(static_cast<std::uint16_t>(report[0] | (report[1] << 8)));
    }
}

} // namespace ovintrf
