/*
 * Exercises CMemoryManager, which serves each block either from its own heap or as a separately
 * mapped big block, and keeps a 64-bit count of the bytes asked for. Alloc, Realloc and Free keep
 * that count in step. Realloc moves a block between the two kinds when its new size crosses the
 * threshold, keeping the leading bytes. Pointers the manager never handed out are refused and
 * leave the count unchanged. Destroying the manager releases whatever is still out, and its block
 * tables change size only a few times under churn.
 */
#include "PrivateHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>
#include <memory>

namespace {

using PdfIntake::CMemoryManager;

TEST(PrivateHeap, SmallBlocksComeFromTheHeapBigOnesAreMapped)
{
    CMemoryManager heap;
    void* small = heap.Alloc(65535);
    ASSERT_NE(small, nullptr);
    // The count is the size asked for, with no rounding added.
    EXPECT_EQ(heap.GetBytesInUse(), 65535);
    void* big = heap.Alloc(65536);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(heap.GetBytesInUse(), 65535 + 65536);
    // Writing every byte shows that the whole mapped block is usable.
    std::memset(big, 0xAB, 65536);
    heap.Free(big);
    heap.Free(small);
    EXPECT_EQ(heap.GetBytesInUse(), 0);
}

TEST(PrivateHeap, GrowingAHeapBlockPastTheThresholdMovesItToABigBlock)
{
    CMemoryManager heap;
    auto* block = static_cast<unsigned char*>(heap.Alloc(100));
    for (int i = 0; i < 100; ++i)
        block[i] = static_cast<unsigned char>(i);
    // Growing from 100 to 70000 bytes must carry the first 100 bytes into the new block, as the
    // loop below checks.
    auto* grown = static_cast<unsigned char*>(heap.Realloc(block, 70000));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(heap.GetBytesInUse(), 70000) << "grew by 69,900";
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(grown[i], i);
    // Touching the last byte shows that all 70000 bytes are really there.
    grown[69999] = 1;

    // Shrinking back to 10 bytes keeps only the first 10, which must still hold 0 to 9.
    auto* shrunk = static_cast<unsigned char*>(heap.Realloc(grown, 10));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(heap.GetBytesInUse(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(shrunk[i], i);
    heap.Free(shrunk);
    EXPECT_EQ(heap.GetBytesInUse(), 0);
}

TEST(PrivateHeap, NullBlocksAndStrangers)
{
    CMemoryManager heap;
    // Realloc of nullptr acts as Alloc for both small and big sizes: 300 + 100000 gives 100300 in
    // use.
    void* fresh = heap.Realloc(nullptr, 300);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(heap.GetBytesInUse(), 300);
    void* freshBig = heap.Realloc(nullptr, 100000);
    ASSERT_NE(freshBig, nullptr);
    EXPECT_EQ(heap.GetBytesInUse(), 100300);
    heap.Free(nullptr);
    EXPECT_EQ(heap.GetBytesInUse(), 100300);

    int stranger = 0;
    // A pointer the manager never gave out makes Realloc return nullptr on either side of the
    // threshold, and Free ignores it.
    EXPECT_EQ(heap.Realloc(&stranger, 10), nullptr);
    EXPECT_EQ(heap.Realloc(&stranger, 100000), nullptr);
    heap.Free(&stranger);
    EXPECT_EQ(heap.GetBytesInUse(), 100300) << "unknown blocks change no count";

    // A heap block resized within the heap.
    void* resized = heap.Realloc(fresh, 20);
    ASSERT_NE(resized, nullptr);
    // 100300 - 300 + 20 = 100020.
    EXPECT_EQ(heap.GetBytesInUse(), 100020);
    EXPECT_GT(heap.GetAvailableMemory(), 0);
}

TEST(PrivateHeap, CountsBeyondThirtyTwoBits)
{
    // Mapped, never touched: the pages cost nothing.
    CMemoryManager heap;
    // Each block is 3 × 2^30 bytes. Their sum, 6 × 2^30, is more than 32 bits can count, so this
    // checks that the count is 64-bit.
    void* first = heap.Alloc(std::size_t{3} << 30);
    void* second = heap.Alloc(std::size_t{3} << 30);
    if (!first || !second)
        GTEST_SKIP() << "the system refuses 6 GB of address space";
    EXPECT_EQ(heap.GetBytesInUse(), std::int64_t{6} << 30);
    heap.Free(first);
    EXPECT_EQ(heap.GetBytesInUse(), std::int64_t{3} << 30);
}

TEST(PrivateHeap, DestroyingItReleasesWhatIsStillOut)
{
    // The leak checker and the address space tell whether anything stays.
    for (int round = 0; round < 50; ++round) {
        // Each round leaves 20 big and 20 small blocks out and relies on the destructor to release
        // them. Fifty rounds of over 20 MiB each would pile up if they stayed.
        auto heap = std::make_unique<CMemoryManager>();
        for (int i = 0; i < 20; ++i) {
            ASSERT_NE(heap->Alloc(1 << 20), nullptr);
            ASSERT_NE(heap->Alloc(100), nullptr);
        }
        // 20 × (1,048,576 + 100) = 20,973,520 bytes.
        EXPECT_EQ(heap->GetBytesInUse(), 20 * ((1 << 20) + 100));
    }
}

// Bursts of allocations of which all but `keep` are freed again, 10,000
// allocations in all: the tables of heap and big blocks are rebuilt a
// logarithmic number of times, not once per allocation (as they were when
// room for exactly one more block was asked for before each).
TEST(PrivateHeap, ItsTablesAreRebuiltALogarithmicNumberOfTimes)
{
    struct Case {
        std::size_t size;
        int burst;
        int keep;
    };
    const Case cases[] = {{100, 10, 0}, {100, 20, 1}, {CMemoryManager::kBigBlock, 10, 0},
        {CMemoryManager::kBigBlock, 20, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, bursts of " << c.burst << ", keeping " << c.keep);
        CMemoryManager heap;
        // The size decides which table is watched: the big-block table for sizes at or above
        // kBigBlock, otherwise the heap table.
        const bool big = c.size >= CMemoryManager::kBigBlock;
        auto buckets = [&] { return big ? heap.GetBigBlockBucketCount() : heap.GetHeapBucketCount(); };
        int rebuilds = 0;
        std::size_t seen = buckets();
        // A rebuild is counted whenever the bucket count differs from the last one seen, checked
        // after every Alloc and every Free.
        auto note = [&] {
            if (buckets() != seen) {
                ++rebuilds;
                seen = buckets();
            }
        };
        for (int done = 0; done < 10000;) {
            std::vector<void*> blocks;
            for (int i = 0; i < c.burst; ++i, ++done) {
                blocks.push_back(heap.Alloc(c.size));
                ASSERT_NE(blocks.back(), nullptr);
                note();
            }
            // The first keep blocks of each burst stay allocated. With keep 1 and bursts of 20,
            // 500 blocks are still live at the end, so the tables must really grow and not merely
            // churn.
            for (std::size_t i = static_cast<std::size_t>(c.keep); i < blocks.size(); ++i) {
                heap.Free(blocks[i]);
                note();
            }
        }
        EXPECT_LE(rebuilds, 20);
    }
}

} // namespace
