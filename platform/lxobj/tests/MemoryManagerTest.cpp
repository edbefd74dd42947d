#include "lxobj/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using LxObj::CHeapManager;
using LxObj::CMemoryManagerSwitcher;
using LxObj::IMemoryManager;

class NullManager final : public IMemoryManager {
public:
    void* Alloc(std::size_t) override { return nullptr; }
    void* Realloc(void*, std::size_t) override { return nullptr; }
    void Free(void*) override {}
    std::int64_t GetAvailableMemory() override { return 0; }
};

TEST(MemoryManagerSwitcher, SwitchesAndPutsThePreviousManagerBack)
{
    IMemoryManager& initial = CMemoryManagerSwitcher::CurrentManager();
    EXPECT_EQ(&initial, &LxObj::GetDefaultMemoryManager());
    NullManager first;
    NullManager second;
    {
        CMemoryManagerSwitcher toFirst(&first);
        EXPECT_EQ(&CMemoryManagerSwitcher::CurrentManager(), &first);
        {
            CMemoryManagerSwitcher toSecond(&second);
            EXPECT_EQ(&CMemoryManagerSwitcher::CurrentManager(), &second);
            CMemoryManagerSwitcher toDefault;
            EXPECT_EQ(&CMemoryManagerSwitcher::CurrentManager(), &LxObj::GetDefaultMemoryManager());
        }
        EXPECT_EQ(&CMemoryManagerSwitcher::CurrentManager(), &first);
    }
    EXPECT_EQ(&CMemoryManagerSwitcher::CurrentManager(), &initial);
}

TEST(MemoryManagerSwitcher, DefaultManagerAllocates)
{
    IMemoryManager& manager = LxObj::GetDefaultMemoryManager();
    auto* block = static_cast<char*>(manager.Alloc(16));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "0123456789abcdef", 16);
    block = static_cast<char*>(manager.Realloc(block, 100000));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block, "0123456789abcdef", 16), 0);
    manager.Free(block);
    manager.Free(nullptr);
    EXPECT_GT(manager.GetAvailableMemory(), 0);
}

TEST(HeapManager, KnowsTheExactSizeOfItsBlocksAndNothingElse)
{
    CHeapManager heap;
    void* empty = heap.Alloc(0);
    void* small = heap.Alloc(7);
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(heap.Size(empty), 0);
    EXPECT_EQ(heap.Size(small), 7);
    int stranger = 0;
    EXPECT_EQ(heap.Size(&stranger), -1);
    EXPECT_EQ(heap.Size(nullptr), -1);

    std::memcpy(small, "abcdefg", 7);
    void* grown = heap.Realloc(small, 5000);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(heap.Size(grown), 5000);
    EXPECT_EQ(std::memcmp(grown, "abcdefg", 7), 0);
    EXPECT_EQ(heap.Realloc(&stranger, 10), nullptr);
    EXPECT_FALSE(heap.Free(&stranger));
    EXPECT_EQ(heap.GetBlockCount(), 2u);

    EXPECT_TRUE(heap.Free(grown));
    EXPECT_EQ(heap.Size(grown), -1);
    EXPECT_EQ(heap.GetBlockCount(), 1u);
}

TEST(HeapManager, DestroyingItFreesEveryBlock)
{
    // Under the leak checker, a block left behind fails the run.
    auto heap = std::make_unique<CHeapManager>();
    for (int i = 0; i < 100; ++i)
        ASSERT_NE(heap->Alloc(static_cast<std::size_t>(i) * 37), nullptr);
    EXPECT_EQ(heap->GetBlockCount(), 100u);
    heap.reset();
}

TEST(AvailableMemory, IsMemAvailablePlusSwapFree)
{
    std::int64_t available = LxObj::GetAvailableMemory();
    EXPECT_GT(available, 0);
    EXPECT_EQ(available % 1024, 0) << "read in kB";
}

} // namespace
