/*
 * Moves bulk scan data from the device into the ring buffer on a reader thread of its own and
 * hands it to the host. start() opens the device and runs run(), which keeps up to kReadsInFlight
 * transfers submitted; each completion passes its bytes through store() into the ring and submits
 * again. store() posts one overrun message per episode, and readChunk(), flush() and setUp() end
 * the episode. stopLocked() joins the thread before the device is freed.
 */
#include "BulkScanReader.h"

#include <algorithm>
#include <system_error>
#include <new>

namespace ovintrf {

BulkScanReader::BulkScanReader(HostMessageQueue& messages)
    : messages_(messages)
{
}

BulkScanReader::~BulkScanReader()
{
    stop();
}

bool BulkScanReader::setUp(std::size_t capacity)
{
    try {
        const bool allocated = ring_.allocate(capacity);
        // A fresh ring starts a new episode, so the flag is cleared even when the allocation
        // fails.
        std::lock_guard guard(overrun_);
        overrunNotified_ = false;
        return allocated;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool BulkScanReader::start(PenBackend& backend)
{
    std::lock_guard guard(state_);
    // A device left open is fully stopped, its thread joined, before another is opened.
    stopLocked();
    std::unique_ptr<BulkDevice> device = backend.openBulk();
    if (!device)
        return false;
    stopRequested_ = false;
    try {
        // The lambda binds the device object, not the unique_ptr, so moving the pointer into
        // device_ below keeps the thread's reference valid. If the thread cannot start, the local
        // pointer closes the device on return.
        thread_ = std::thread([this, &device = *device] { run(device); });
    } catch (const std::system_error&) {
        return false;
    }
    device_ = std::move(device);
    open_ = true;
    return true;
}

void BulkScanReader::stop()
{
    std::lock_guard guard(state_);
    stopLocked();
}

void BulkScanReader::stopLocked()
{
    if (!device_)
        return;
    stopRequested_ = true;
    device_->interrupt();
    if (thread_.joinable())
        thread_.join();
    if (streaming_) {
        device_->request(DriverRequest::StopStreaming, {});
        streaming_ = false;
    }
    open_ = false;
    device_.reset();
    stopRequested_ = false;
    std::lock_guard guard(overrun_);
    overrunNotified_ = false;
}

void BulkScanReader::run(BulkDevice& device)
{
    std::array<std::unique_ptr<BulkTransfer>, kReadsInFlight> transfers;
    for (std::size_t i = 0; i < kReadsInFlight; ++i) {
        try {
            transfers[i] = device.makeTransfer(kReadSize,
                [this, i](BulkTransfer& transfer, TransferStatus status, std::size_t length) {
                    onCompletion(i, transfer, status, length);
                });
        } catch (const std::bad_alloc&) {
            // Fewer reads in flight, but reading goes on.
        }
        // A transfer that could not be made or submitted counts as not in flight, so the final
        // wait does not wait for it.
        inFlight_[i] = transfers[i] && transfers[i]->submit();
    }

    // stopLocked() sets stopRequested_ before it interrupts the device; the flag is checked after
    // each handleEvents().
    while (!stopRequested_)
        device.handleEvents();

    // The end-of-reading request may already end the pending reads; whatever
    // is still pending is cancelled, and every completion is waited for
    // before the transfers and their buffers go.
    device.request(DriverRequest::EndOfReading, {});
    for (std::size_t i = 0; i < kReadsInFlight; ++i) {
        if (inFlight_[i])
            transfers[i]->cancel();
    }
    while (std::any_of(inFlight_.begin(), inFlight_.end(), [](bool pending) { return pending; }))
        device.handleEvents();
}

void BulkScanReader::onCompletion(std::size_t index, BulkTransfer& transfer, TransferStatus status,
                                  std::size_t length)
{
    inFlight_[index] = false;
    // Each transfer hands over the bytes of its own buffer, so a failed read
    // in between cannot shift later data into the wrong place.
    if ((status == TransferStatus::Completed || status == TransferStatus::Cancelled) && length != 0)
        store(transfer.buffer().first(std::min(length, transfer.buffer().size())));
    // Cancelled transfers are not submitted again, and none is once stopping began, so the wait at
    // the end of run() can end.
    if (!stopRequested_ && (status == TransferStatus::Completed || status == TransferStatus::Error))
        inFlight_[index] = transfer.submit();
}

void BulkScanReader::store(std::span<const std::uint8_t> bytes)
{
    bool notify = false;
    {
        std::lock_guard guard(overrun_);
        const std::size_t written = ring_.write(bytes.data(), bytes.size());
        // Only the first short write of an episode sets notify; later drops stay silent until
        // readChunk(), flush() or setUp() clears the flag. The message is posted after the lock is
        // released.
        if (written < bytes.size() && !overrunNotified_) {
            overrunNotified_ = true;
            notify = true;
        }
    }
    if (notify)
        messages_.post(OVI_MSG_BUFFER_OVERRUN);
}

std::size_t BulkScanReader::readChunk(std::uint8_t* destination, std::size_t length)
{
    std::lock_guard guard(overrun_);
    overrunNotified_ = false;
    return ring_.read(destination, length);
}

void BulkScanReader::flush()
{
    std::lock_guard guard(overrun_);
    overrunNotified_ = false;
    ring_.flush();
}

bool BulkScanReader::startStreaming()
{
    std::lock_guard guard(state_);
    if (!device_)
        return false;
    // The start request is sent once; a failed request leaves streaming_ false, so a later call
    // sends it again.
    if (!streaming_)
        streaming_ = device_->request(DriverRequest::StartStreaming, {});
    return streaming_;
}

void BulkScanReader::stopStreaming()
{
    std::lock_guard guard(state_);
    if (!device_ || !streaming_)
        return;
    device_->request(DriverRequest::StopStreaming, {});
    streaming_ = false;
}

bool BulkScanReader::readIdentification(std::span<std::uint8_t, 8> value)
{
    std::lock_guard guard(state_);
    if (!device_)
        return false;
    return device_->request(DriverRequest::ReadIdentification, value);
}

} // namespace ovintrf
