/*
 * Reports the machine's memory figures and provides two kinds of allocator. A single
 * current-manager pointer starts at the malloc-based default manager. Each CMemoryManagerSwitcher
 * saves that pointer, replaces it, and restores it when destroyed, so switchers must end in the
 * reverse order they began. CHeapManager mallocs each block and records its address and requested
 * size in one open-addressing array of Slots. Alloc, Realloc and Free keep that array in step with
 * malloc: RoomForOne grows it before any insertion, and Find, Insert and Erase probe linearly from
 * the hashed Home slot.
 */
#include "lxobj/MemoryManager.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <atomic>
#include <unistd.h>

namespace LxObj {

namespace {
std::atomic<std::int64_t> g_physicalMemoryForTest{0};
} // namespace

std::int64_t GetPhysicalMemory()
{
    if (const std::int64_t bytes = g_physicalMemoryForTest.load(); bytes > 0)
        return bytes;
    // The total is pages times page size. A failing sysconf (-1) or a zero answer gives 0 instead
    // of a negative or meaningless product.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<std::int64_t>(pages) * pageSize;
}

void SetPhysicalMemoryForTest(std::int64_t bytes)
{
    g_physicalMemoryForTest.store(bytes > 0 ? bytes : 0);
}

std::int64_t GetAvailableMemory()
{
    FILE* file = std::fopen("/proc/meminfo", "re");
    if (!file)
        return 0;
    std::int64_t availableKiB = 0;
    std::int64_t swapFreeKiB = 0;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        long long value = 0;
        if (std::sscanf(line, "MemAvailable: %lld kB", &value) == 1)
            availableKiB = value;
        else if (std::sscanf(line, "SwapFree: %lld kB", &value) == 1)
            swapFreeKiB = value;
    }
    std::fclose(file);
    // The figures are in KiB, and a field the file lacks counts as 0. For example, MemAvailable
    // 2048 and SwapFree 1024 give (2048 + 1024) * 1024 = 3145728 bytes.
    return (availableKiB + swapFreeKiB) * 1024;
}

namespace {

class CDefaultMemoryManager final : public IMemoryManager {
public:
    // A zero size is raised to 1 byte, so success still yields a non-null block, and Realloc with
    // 0 resizes instead of freeing.
    void* Alloc(std::size_t size) override { return std::malloc(size ? size : 1); }
    void* Realloc(void* block, std::size_t size) override { return std::realloc(block, size ? size : 1); }
    void Free(void* block) override { std::free(block); }
    std::int64_t GetAvailableMemory() override { return LxObj::GetAvailableMemory(); }
};

CDefaultMemoryManager g_defaultManager;
IMemoryManager* g_currentManager = &g_defaultManager;

} // namespace

IMemoryManager& GetDefaultMemoryManager()
{
    return g_defaultManager;
}

CMemoryManagerSwitcher::CMemoryManagerSwitcher() : CMemoryManagerSwitcher(nullptr) {}

// Whatever was current is saved, including another switcher's manager. Nested switchers therefore
// unwind correctly only when destroyed in reverse order. A null manager selects the default.
CMemoryManagerSwitcher::CMemoryManagerSwitcher(IMemoryManager* manager) : m_previous(g_currentManager)
{
    g_currentManager = manager ? manager : &g_defaultManager;
}

CMemoryManagerSwitcher::~CMemoryManagerSwitcher()
{
    g_currentManager = m_previous;
}

IMemoryManager& CMemoryManagerSwitcher::CurrentManager()
{
    return *g_currentManager;
}

CHeapManager::~CHeapManager()
{
    for (std::size_t index = 0; m_slots && index <= m_mask; ++index) {
        if (m_slots[index].block)
            std::free(const_cast<void*>(m_slots[index].block));
    }
    std::free(m_slots);
}

std::size_t CHeapManager::Home(const void* block) const
{
    // Fibonacci hashing of the address; its low bits are alignment.
    const std::uint64_t key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(block)) >> 4;
    // Multiplying by 2^64 divided by the golden ratio and keeping the top (64 - m_shift) bits
    // spreads nearby addresses. With 64 slots, m_shift is 58 and the result is 0..63.
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> m_shift);
}

bool CHeapManager::RoomForOne()
{
    const std::size_t slots = m_mask ? m_mask + 1 : 0;
    // This keeps the table at most 3/4 full. With 64 slots, count 47 passes (48 * 4 = 192 <= 192),
    // but count 48 grows the table to 128. An empty heap (0 slots) always grows, to 64.
    if ((m_count + 1) * 4 <= slots * 3)
        return true;
    const std::size_t grown = slots ? slots * 2 : 64;
    auto* fresh = static_cast<Slot*>(std::calloc(grown, sizeof(Slot)));
    if (!fresh)
        return false;
    Slot* const old = m_slots;
    const std::size_t oldSlots = slots;
    m_slots = fresh;
    m_mask = grown - 1;
    // ctz of a power of two is its exponent, so Home yields exactly log2(grown) bits. m_count
    // restarts at 0 because Insert counts each rehashed block again.
    m_shift = 64 - static_cast<unsigned>(__builtin_ctzll(grown));
    m_count = 0;
    for (std::size_t index = 0; index < oldSlots; ++index) {
        if (old[index].block)
            Insert(old[index].block, old[index].size);
    }
    std::free(old);
    return true;
}

CHeapManager::Slot* CHeapManager::Find(const void* block) const
{
    if (!m_slots || !block)
        return nullptr;
    for (std::size_t index = Home(block);; index = (index + 1) & m_mask) {
        Slot& slot = m_slots[index];
        if (slot.block == block)
            return &slot;
        if (!slot.block)
            return nullptr;
    }
}

void CHeapManager::Insert(const void* block, std::size_t size)
{
    std::size_t index = Home(block);
    while (m_slots[index].block)
        index = (index + 1) & m_mask;
    m_slots[index] = Slot { block, size };
    ++m_count;
}

void CHeapManager::Erase(Slot* slot)
{
    // Backward shift: each block after the hole that may sit in it (its
    // home is not between the hole and itself) moves into it.
    std::size_t hole = static_cast<std::size_t>(slot - m_slots);
    for (std::size_t index = (hole + 1) & m_mask; m_slots[index].block; index = (index + 1) & m_mask) {
        const std::size_t home = Home(m_slots[index].block);
        // Distances are taken modulo the table size. With 64 slots, hole 10 and index 12, a block
        // whose home is 9 is 3 from home and 2 from the hole, so it moves into the hole. A block
        // whose home is 11 (distance 1) stays, since a probe starting at 11 would never pass the
        // hole.
        if (((index - home) & m_mask) >= ((index - hole) & m_mask)) {
            m_slots[hole] = m_slots[index];
            hole = index;
        }
    }
    m_slots[hole] = Slot { nullptr, 0 };
    --m_count;
}

void* CHeapManager::Alloc(std::size_t size)
{
    if (!RoomForOne())
        return nullptr;
    void* block = std::malloc(size ? size : 1);
    if (block)
        Insert(block, size);
    return block;
}

void* CHeapManager::Realloc(void* block, std::size_t size)
{
    if (!block)
        return Alloc(size);
    // Room first: once the block has moved, nothing may fail.
    if (!RoomForOne())
        return nullptr;
    Slot* found = Find(block);
    if (!found)
        return nullptr;
    // After a successful realloc the old address is no longer valid, so its slot is erased and the
    // new address inserted. The count ends unchanged, and Insert has room from the earlier
    // RoomForOne. On failure the old block and its slot stay as they were.
    void* moved = std::realloc(block, size ? size : 1);
    if (!moved)
        return nullptr;
    Erase(found);
    Insert(moved, size);
    return moved;
}

bool CHeapManager::Free(void* block)
{
    Slot* found = Find(block);
    if (!found)
        return false;
    Erase(found);
    std::free(block);
    return true;
}

std::int64_t CHeapManager::Size(const void* block) const
{
    const Slot* found = Find(block);
    return found ? static_cast<std::int64_t>(found->size) : -1;
}

} // namespace LxObj
