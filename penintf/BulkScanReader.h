#pragma once

#include "HostMessageQueue.h"
#include "PenBackend.h"
#include "ScanRingBuffer.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

namespace ovintrf {

// Streams the bulk data device into the ring buffer on a thread of its own,
// keeping kReadsInFlight reads pending so that the device never waits for the
// host. Tells the host once per overflow episode when data had to be dropped.
class BulkScanReader {
public:
    static constexpr std::size_t kRingCapacity = 180000;
    static constexpr std::size_t kReadSize = 4500;
    static constexpr std::size_t kReadsInFlight = 4;

    explicit BulkScanReader(HostMessageQueue& messages);
    ~BulkScanReader();
    BulkScanReader(const BulkScanReader&) = delete;
    BulkScanReader& operator=(const BulkScanReader&) = delete;

    // Allocates a fresh, empty ring buffer. False when memory is short.
    bool setUp(std::size_t capacity = kRingCapacity);

    // Opens the first bulk device and starts the reader thread; a device left
    // open is closed first. False when no device could be opened or the
    // thread could not start (the reader stays closed).
    bool start(PenBackend& backend);
    // Ends the thread after every pending read has completed, stops streaming
    // and closes the device. Nothing the reads use is freed before.
    void stop();
    bool isOpen() const { return open_.load(); }

    // Driver requests on the open device (false when closed).
    bool startStreaming();
    void stopStreaming();
    bool readIdentification(std::span<std::uint8_t, 8> value);

    // Host side of the ring buffer. Reading and flushing re-arm the overrun
    // message.
    std::size_t readChunk(std::uint8_t* destination, std::size_t length);
    void flush();
    std::size_t used() const { return ring_.used(); }
    bool isEmpty() const { return ring_.isEmpty(); }
    std::size_t capacity() const { return ring_.capacity(); }

private:
    void stopLocked();
    void run(BulkDevice& device);
    void onCompletion(std::size_t index, BulkTransfer& transfer, TransferStatus status, std::size_t length);
    void store(std::span<const std::uint8_t> bytes);

    HostMessageQueue& messages_;
    ScanRingBuffer ring_;

    // Guards the device, the thread and streaming_ against the host thread,
    // the device-change thread and the pen thread. The reader thread never
    // takes it, so stop() may wait for the thread while holding it.
    std::mutex state_;
    std::unique_ptr<BulkDevice> device_;
    std::thread thread_;
    bool streaming_ = false;
    std::atomic<bool> open_{false};
    std::atomic<bool> stopRequested_{false};

    // Guards the overflow episode together with the ring operations that
    // start and end it.
    std::mutex overrun_;
    bool overrunNotified_ = false;

    // Reader thread only.
    std::array<bool, kReadsInFlight> inFlight_{};
};

} // namespace ovintrf
