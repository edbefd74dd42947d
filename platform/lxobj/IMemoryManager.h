// The memory-manager interface of the object library. Header-only, so that a
// library that is handed a manager (the PDF library bridge) needs nothing
// else of the object library to use it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace LxObj {

// Slot order matters: Alloc, Realloc, Free, then the available memory.
class IMemoryManager {
public:
    // A block of at least `size` bytes, or null.
    virtual void* Alloc(std::size_t size) = 0;
    // Resizes `block` (null: a new block); null on failure, the old block
    // then stays valid.
    virtual void* Realloc(void* block, std::size_t size) = 0;
    // Gives `block` back; null does nothing.
    virtual void Free(void* block) = 0;
    // The bytes of memory still available to the process.
    virtual std::int64_t GetAvailableMemory() = 0;

protected:
    virtual ~IMemoryManager() = default;
};

} // namespace LxObj
