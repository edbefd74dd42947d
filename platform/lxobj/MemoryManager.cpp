#include "lxobj/MemoryManager.h"

#include "lxobj/TableGrowth.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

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
    return (availableKiB + swapFreeKiB) * 1024;
}

namespace {

class CDefaultMemoryManager final : public IMemoryManager {
public:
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
    for (auto& [block, size] : m_blocks)
        std::free(const_cast<void*>(block));
}

void* CHeapManager::Alloc(std::size_t size)
{
    try {
        ReserveForInsert(m_blocks);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    void* block = std::malloc(size ? size : 1);
    if (!block)
        return nullptr;
    try {
        m_blocks.emplace(block, size);
    } catch (const std::bad_alloc&) {
        std::free(block);
        return nullptr;
    }
    return block;
}

void* CHeapManager::Realloc(void* block, std::size_t size)
{
    if (!block)
        return Alloc(size);
    // Room first, and the block's own entry moved along with it: once the
    // block has moved, nothing may fail.
    try {
        ReserveForInsert(m_blocks);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    auto found = m_blocks.find(block);
    if (found == m_blocks.end())
        return nullptr;
    void* moved = std::realloc(block, size ? size : 1);
    if (!moved)
        return nullptr;
    auto entry = m_blocks.extract(found);
    entry.key() = moved;
    entry.mapped() = size;
    m_blocks.insert(std::move(entry));
    return moved;
}

bool CHeapManager::Free(void* block)
{
    auto found = m_blocks.find(block);
    if (found == m_blocks.end())
        return false;
    m_blocks.erase(found);
    std::free(block);
    return true;
}

std::int64_t CHeapManager::Size(const void* block) const
{
    auto found = m_blocks.find(block);
    return found == m_blocks.end() ? -1 : static_cast<std::int64_t>(found->second);
}

} // namespace LxObj
