/*
 * Keeps the bytes in a vector one element longer than the capacity, with read_ and write_ as
 * indices into it, so the fill level is the distance from read_ to write_ modulo the vector size.
 * read and write each copy with at most two memcpy calls, one up to the end of the vector and one
 * from its start. Until allocate succeeds the vector is empty, so write stores nothing and
 * capacity and free report 0.
 */
#include "ScanRingBuffer.h"

#include <algorithm>
#include <cstring>

namespace ovintrf {

bool ScanRingBuffer::allocate(std::size_t capacity)
{
    if (capacity == 0)
        return false;
    // Allocated before locking, so a throw leaves the old buffer as it was; after the swap the old
    // storage is freed when this local is destroyed, after the guard has unlocked.
    std::vector<std::uint8_t> storage(capacity + 1, 0);
    std::lock_guard guard(lock_);
    storage_.swap(storage);
    read_ = 0;
    write_ = 0;
    return true;
}

std::size_t ScanRingBuffer::capacity() const
{
    std::lock_guard guard(lock_);
    return storage_.empty() ? 0 : storage_.size() - 1;
}

bool ScanRingBuffer::isEmpty() const
{
    std::lock_guard guard(lock_);
    return read_ == write_;
}

std::size_t ScanRingBuffer::usedLocked() const
{
    if (storage_.empty())
        return 0;
    // Example: size 11, read_ 8, write_ 3 gives (3 + 11 - 8) % 11 = 6; adding the size first keeps
    // the unsigned difference from wrapping.
    return (write_ + storage_.size() - read_) % storage_.size();
}

std::size_t ScanRingBuffer::used() const
{
    std::lock_guard guard(lock_);
    return usedLocked();
}

std::size_t ScanRingBuffer::free() const
{
    std::lock_guard guard(lock_);
    return storage_.empty() ? 0 : storage_.size() - 1 - usedLocked();
}

std::size_t ScanRingBuffer::read(std::uint8_t* destination, std::size_t length)
{
    if (destination == nullptr || length == 0)
        return 0;
    std::lock_guard guard(lock_);
    const std::size_t count = std::min(length, usedLocked());
    if (count == 0)
        return 0;
    // With size 11, read_ 8 and count 6, first is 3 (indices 8 to 10), the other 3 come from index
    // 0 and read_ becomes 3; without a wrap the second copy moves 0 bytes.
    const std::size_t first = std::min(count, storage_.size() - read_);
    std::memcpy(destination, storage_.data() + read_, first);
    std::memcpy(destination + first, storage_.data(), count - first);
    read_ = (read_ + count) % storage_.size();
    return count;
}

std::size_t ScanRingBuffer::write(const std::uint8_t* source, std::size_t length)
{
    if (source == nullptr || length == 0)
        return 0;
    std::lock_guard guard(lock_);
    if (storage_.empty())
        return 0;
    const std::size_t count = std::min(length, storage_.size() - 1 - usedLocked());
    if (count == 0)
        return 0;
    const std::size_t first = std::min(count, storage_.size() - write_);
    std::memcpy(storage_.data() + write_, source, first);
    std::memcpy(storage_.data(), source + first, count - first);
    write_ = (write_ + count) % storage_.size();
    return count;
}

void ScanRingBuffer::flush()
{
    std::lock_guard guard(lock_);
    std::fill(storage_.begin(), storage_.end(), std::uint8_t{0});
    read_ = 0;
    write_ = 0;
}

} // namespace ovintrf
