#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace ovintrf {

// A circular byte buffer shared by the bulk reader thread (writer) and the
// host (reader). One slot of the storage stays unused so that equal positions
// always mean empty. Every operation holds the lock for its own length only.
class ScanRingBuffer {
public:
    // Allocates room for `capacity` bytes, zero-filled, both positions at 0;
    // false for a capacity of 0. Throws std::bad_alloc when memory is short.
    bool allocate(std::size_t capacity);

    std::size_t capacity() const;
    bool isEmpty() const;
    std::size_t used() const;
    std::size_t free() const;

    // Copies min(length, used) bytes out; returns the count.
    std::size_t read(std::uint8_t* destination, std::size_t length);
    // Copies min(length, free) bytes in; the rest is refused. Returns the count.
    std::size_t write(const std::uint8_t* source, std::size_t length);
    // Zeroes the storage and empties the buffer.
    void flush();

private:
    std::size_t usedLocked() const;

    mutable std::mutex lock_;
    std::vector<std::uint8_t> storage_;
    std::size_t read_ = 0;
    std::size_t write_ = 0;
};

} // namespace ovintrf
