// Memory managers of the object library: the current manager and its
// switcher, the default manager over malloc, and a heap that knows its
// blocks.
#pragma once

#include "lxobj/IMemoryManager.h"
#include "lxobj/LxObjApi.h"

#include <cstddef>
#include <cstdint>

namespace LxObj {

// The bytes of memory still available to the process: the kernel's
// MemAvailable plus SwapFree; 0 when they cannot be read.
LXOBJ_API std::int64_t GetAvailableMemory();

// The machine's total physical memory in bytes, or the value a test set.
LXOBJ_API std::int64_t GetPhysicalMemory();
// Makes GetPhysicalMemory answer `bytes`; 0 or less gives back the machine's.
LXOBJ_API void SetPhysicalMemoryForTest(std::int64_t bytes);

// The manager over malloc, current while nothing else is.
LXOBJ_API IMemoryManager& GetDefaultMemoryManager();

// Makes a manager current for its own lifetime (the default manager when
// made without one) and puts the previous one back when it goes. There is
// one current manager in the process.
class LXOBJ_API CMemoryManagerSwitcher {
public:
    CMemoryManagerSwitcher();
    explicit CMemoryManagerSwitcher(IMemoryManager* manager);
    ~CMemoryManagerSwitcher();
    CMemoryManagerSwitcher(const CMemoryManagerSwitcher&) = delete;
    CMemoryManagerSwitcher& operator=(const CMemoryManagerSwitcher&) = delete;

    static IMemoryManager& CurrentManager();

private:
    IMemoryManager* m_previous;
};

// A private heap: every block records the size asked for, so a block's size
// is exact and a pointer the heap did not give out is told apart (size -1).
// Destroying the heap frees every block still out.
//
// The table of live blocks is open addressing over one array (no
// allocation per block), at most three quarters full: it doubles when the
// next block would fill it past that, and room is made before a block
// moves, so that nothing fails once a block has moved.
class LXOBJ_API CHeapManager {
public:
    CHeapManager() = default;
    ~CHeapManager();
    CHeapManager(const CHeapManager&) = delete;
    CHeapManager& operator=(const CHeapManager&) = delete;

    // A block of `size` bytes, or null.
    void* Alloc(std::size_t size);
    // Resizes a block of this heap (null: allocates); null when that fails
    // or the block is not the heap's, the old block then unchanged.
    void* Realloc(void* block, std::size_t size);
    // Frees a block of this heap; false for any other pointer.
    bool Free(void* block);
    // The size asked for, or -1 when the block is not the heap's.
    std::int64_t Size(const void* block) const;
    std::size_t GetBlockCount() const { return m_count; }
    // The slots of the table of live blocks (a change is a rebuild).
    std::size_t GetBucketCount() const { return m_mask ? m_mask + 1 : 0; }

private:
    struct Slot {
        const void* block; // null: free
        std::size_t size;
    };
    // Room for one more block; false when the table cannot grow.
    bool RoomForOne();
    std::size_t Home(const void* block) const;
    // The slot of `block`, or null.
    Slot* Find(const void* block) const;
    void Insert(const void* block, std::size_t size);
    void Erase(Slot* slot);

    Slot* m_slots = nullptr;
    std::size_t m_mask = 0; // slots - 1; 0 while there are none
    unsigned m_shift = 64;
    std::size_t m_count = 0;
};

} // namespace LxObj
