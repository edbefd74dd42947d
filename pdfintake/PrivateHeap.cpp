/*
 * Routes each request by size: blocks under kBigBlock go to the CHeapManager, and larger ones are
 * mapped on their own with mmap and recorded in m_bigBlocks with their length. Info uses that
 * table to tell the two kinds apart, and Release uses it to unmap the exact length. Every
 * successful Alloc, Realloc and Release moves m_bytesInUse by the block's size. The destructor
 * unmaps any big block still recorded.
 */
#include "PrivateHeap.h"

#include "lxobj/TableGrowth.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace PdfIntake {

CMemoryManager::CMemoryManager()
{
    // Buckets for 31 big blocks are made up front, so the first big allocations do not rehash the
    // table.
    m_bigBlocks.reserve(31);
}

CMemoryManager::~CMemoryManager()
{
    for (auto& [block, size] : m_bigBlocks)
        munmap(block, size);
    // The heap frees its blocks as it goes.
}

void* CMemoryManager::Alloc(std::size_t size)
{
    if (size < kBigBlock) {
        void* block = m_heap.Alloc(size);
        if (block)
            m_bytesInUse += static_cast<std::int64_t>(size);
        return block;
    }
    // The table is grown before mapping, so a bad_alloc here costs no mapping; it becomes a null
    // return, like any failed allocation.
    try {
        LxObj::ReserveForInsert(m_bigBlocks);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    // If the block cannot be recorded, the fresh mapping is unmapped at once, so that no mapping
    // is left that the manager does not know about.
    try {
        m_bigBlocks[block] = size;
    } catch (const std::bad_alloc&) {
        munmap(block, size);
        return nullptr;
    }
    m_bytesInUse += static_cast<std::int64_t>(size);
    return block;
}

// A null pointer counts as a heap block of size 0. A pointer found in m_bigBlocks is big and has
// its recorded length. Any other pointer takes whatever size the heap reports for it.
CMemoryManager::BlockInfo CMemoryManager::Info(void* block) const
{
    if (!block)
        return {0, false};
    auto found = m_bigBlocks.find(block);
    if (found != m_bigBlocks.end())
        return {static_cast<std::int64_t>(found->second), true};
    return {m_heap.Size(block), false};
}

void CMemoryManager::Release(void* block, const BlockInfo& info)
{
    if (info.big) {
        munmap(block, static_cast<std::size_t>(info.size));
        m_bigBlocks.erase(block);
    } else {
        m_heap.Free(block);
    }
    // A size of -1 marks a pointer that is not this manager's, so the count is left as it was.
    if (info.size != -1)
        m_bytesInUse -= info.size;
}

void CMemoryManager::Free(void* block)
{
    if (block)
        Release(block, Info(block));
}

void* CMemoryManager::Realloc(void* block, std::size_t size)
{
    const BlockInfo old = Info(block);
    // A pointer this manager does not know is refused, and it is left untouched.
    if (old.size == -1)
        return nullptr;
    // When either the old or the new size is big, the block moves. A new block is allocated, the
    // smaller of the two sizes is copied, and the old block is released. For example, growing a
    // 100-byte heap block to 0x10000 copies 100 bytes into a fresh mapping. If the allocation
    // fails, the old block stays valid. With a null block this is a plain Alloc.
    if (old.big || size >= kBigBlock) {
        void* moved = Alloc(size);
        if (moved && block) {
            std::memcpy(moved, block, std::min(static_cast<std::size_t>(old.size), size));
            Release(block, old);
        }
        return moved;
    }
    void* resized = m_heap.Realloc(block, size);
    // Only the difference is counted; shrinking from 200 to 50 bytes subtracts 150.
    if (resized)
        m_bytesInUse += static_cast<std::int64_t>(size) - old.size;
    return resized;
}

std::int64_t CMemoryManager::GetAvailableMemory()
{
    return LxObj::GetAvailableMemory();
}

} // namespace PdfIntake
