// The private heap of the PDF library bridge: every byte the bridge takes
// comes from here, and destroying the heap gives all of it back, whatever the
// bridge forgot to free. It counts the bytes in use for the client's unload
// rule.
#pragma once

#include "lxobj/MemoryManager.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace PdfIntake {

class CMemoryManager final : public LxObj::IMemoryManager {
public:
    // Blocks of this size and more are mapped from the system on their own,
    // so that they go back to it as soon as they are freed.
    static constexpr std::size_t kBigBlock = 0x10000;

    CMemoryManager();
    ~CMemoryManager() override;
    CMemoryManager(const CMemoryManager&) = delete;
    CMemoryManager& operator=(const CMemoryManager&) = delete;

    void* Alloc(std::size_t size) override;
    void* Realloc(void* block, std::size_t size) override;
    void Free(void* block) override;
    std::int64_t GetAvailableMemory() override;

    // The sizes of the live blocks, heap and big alike.
    std::int64_t GetBytesInUse() const { return m_bytesInUse; }
    // The buckets of the tables of heap and big blocks (a change is a
    // rebuild).
    std::size_t GetHeapBucketCount() const { return m_heap.GetBucketCount(); }
    std::size_t GetBigBlockBucketCount() const { return m_bigBlocks.bucket_count(); }

private:
    struct BlockInfo {
        std::int64_t size; // -1: not a block of this manager
        bool big;
    };
    BlockInfo Info(void* block) const;
    void Release(void* block, const BlockInfo& info);

    LxObj::CHeapManager m_heap;
    std::unordered_map<void*, std::size_t> m_bigBlocks;
    std::int64_t m_bytesInUse = 0;
};

} // namespace PdfIntake
