#include "lxobj/MemoryManager.h"
#include "lxobj/TableGrowth.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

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

// Many blocks allocated, resized and freed in a mixed order: the heap knows
// the size of every live block after each step, and nothing else.
TEST(HeapManager, KeepsEveryBlockThroughMixedAllocationsResizesAndFrees)
{
    CHeapManager heap;
    std::vector<std::pair<void*, std::size_t>> live;
    std::uint32_t random = 12345;
    auto next = [&] { return random = random * 1664525u + 1013904223u; };
    for (int step = 0; step < 20000; ++step) {
        const std::uint32_t choice = next() % 8;
        if (choice < 4 || live.empty()) {
            const std::size_t size = next() % 300;
            void* block = heap.Alloc(size);
            ASSERT_NE(block, nullptr);
            live.emplace_back(block, size);
        } else if (choice < 6) {
            auto& [block, size] = live[next() % live.size()];
            const std::size_t grown = next() % 5000;
            void* moved = heap.Realloc(block, grown);
            ASSERT_NE(moved, nullptr);
            block = moved;
            size = grown;
        } else {
            const std::size_t index = next() % live.size();
            ASSERT_TRUE(heap.Free(live[index].first));
            EXPECT_EQ(heap.Size(live[index].first), -1);
            live[index] = live.back();
            live.pop_back();
        }
        if (step % 1000 == 999) {
            ASSERT_EQ(heap.GetBlockCount(), live.size());
            for (const auto& [block, size] : live)
                ASSERT_EQ(heap.Size(block), static_cast<std::int64_t>(size));
        }
    }
    int stranger = 0;
    EXPECT_EQ(heap.Size(&stranger), -1);
    for (const auto& [block, size] : live)
        ASSERT_TRUE(heap.Free(block));
    EXPECT_EQ(heap.GetBlockCount(), 0u);
}

// Sequences of inserts mixed with erases: bursts of `burst` inserts, after
// each of which all but `keep` of the burst's entries are erased again, until
// 10,000 inserts are done. Asking for room for exactly one more entry before
// each insert rebuilds the table on thousands of them (the table is fitted
// to the size after every erase and grown again by the next insert); growing
// it by doubling rebuilds it a logarithmic number of times.
struct GrowthSequence {
    int burst;
    int keep;
};
constexpr GrowthSequence kGrowthSequences[] = {{10, 0}, {20, 1}, {3, 0}};
constexpr int kGrowthInserts = 10000;
// log2(10,000) is about 13; a few more for the first small tables.
constexpr int kMostRebuilds = 20;

// Runs a sequence; `insert` adds an entry and returns its key, `erase`
// removes one; returns how often `buckets` changed.
int CountRebuilds(const GrowthSequence& sequence, const std::function<std::uintptr_t()>& insert,
    const std::function<void(std::uintptr_t)>& erase, const std::function<std::size_t()>& buckets)
{
    int rebuilds = 0;
    std::size_t seen = buckets();
    auto note = [&] {
        if (buckets() != seen) {
            ++rebuilds;
            seen = buckets();
        }
    };
    for (int done = 0; done < kGrowthInserts;) {
        std::vector<std::uintptr_t> keys;
        for (int i = 0; i < sequence.burst && done < kGrowthInserts; ++i, ++done) {
            keys.push_back(insert());
            note();
        }
        for (std::size_t i = static_cast<std::size_t>(sequence.keep); i < keys.size(); ++i) {
            erase(keys[i]);
            note();
        }
    }
    return rebuilds;
}

TEST(TableGrowth, RoomForTheNextInsertRebuildsALogarithmicNumberOfTimes)
{
    for (const GrowthSequence& sequence : kGrowthSequences) {
        SCOPED_TRACE(testing::Message() << "bursts of " << sequence.burst << ", keeping " << sequence.keep);
        std::unordered_map<std::uintptr_t, int> table;
        std::uintptr_t next = 0;
        bool roomBeforeEveryInsert = true;
        auto insert = [&] {
            LxObj::ReserveForInsert(table);
            const std::size_t reserved = table.bucket_count();
            table.emplace(++next, 0);
            roomBeforeEveryInsert = roomBeforeEveryInsert && table.bucket_count() == reserved;
            return next;
        };
        auto erase = [&](std::uintptr_t key) { table.erase(key); };
        auto buckets = [&] { return table.bucket_count(); };
        EXPECT_LE(CountRebuilds(sequence, insert, erase, buckets), kMostRebuilds);
        EXPECT_TRUE(roomBeforeEveryInsert) << "an insert rebuilt the table itself";

        // The same sequence with room for exactly one more entry: the fault
        // these sequences are made to show.
        std::unordered_map<std::uintptr_t, int> tight;
        auto tightInsert = [&] {
            tight.reserve(tight.size() + 1);
            tight.emplace(++next, 0);
            return next;
        };
        auto tightErase = [&](std::uintptr_t key) { tight.erase(key); };
        auto tightBuckets = [&] { return tight.bucket_count(); };
        EXPECT_GT(CountRebuilds(sequence, tightInsert, tightErase, tightBuckets), 1000);
    }
}

TEST(HeapManager, TheTableOfLiveBlocksIsRebuiltALogarithmicNumberOfTimes)
{
    for (const GrowthSequence& sequence : kGrowthSequences) {
        SCOPED_TRACE(testing::Message() << "bursts of " << sequence.burst << ", keeping " << sequence.keep);
        CHeapManager heap;
        int size = 0;
        auto insert = [&] {
            // Every other block grown in place or moved: a resize re-enters it.
            void* block = heap.Alloc(static_cast<std::size_t>(16 + size++ % 64));
            EXPECT_NE(block, nullptr);
            if (size % 2 == 0)
                block = heap.Realloc(block, 200);
            EXPECT_NE(block, nullptr);
            return reinterpret_cast<std::uintptr_t>(block);
        };
        auto erase = [&](std::uintptr_t key) { EXPECT_TRUE(heap.Free(reinterpret_cast<void*>(key))); };
        auto buckets = [&] { return heap.GetBucketCount(); };
        EXPECT_LE(CountRebuilds(sequence, insert, erase, buckets), kMostRebuilds);
    }
}

TEST(AvailableMemory, IsMemAvailablePlusSwapFree)
{
    std::int64_t available = LxObj::GetAvailableMemory();
    EXPECT_GT(available, 0);
    EXPECT_EQ(available % 1024, 0) << "read in kB";
}

} // namespace
