/*
 * Tests ScanRingBuffer with table-driven cases on a buffer of capacity 10, plus two direct tests
 * for zero capacity and reallocation. After each table step the test checks the count moved,
 * used(), free() as 10 minus used, and isEmpty(), so each case is a trace of the fill level as
 * well as of the bytes.
 */
#include "ScanRingBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using ovintrf::ScanRingBuffer;

// One operation on a buffer of capacity 10. Writes take the next bytes of a
// running sequence; reads must give back the next bytes of the same sequence,
// so any wrap fault shows as a wrong byte.
struct Step {
    // WriteNull and ReadNull pass nullptr with a nonzero length; the buffer must move nothing and
    // keep its contents.
    enum Kind { Write, Read, Flush, WriteNull, ReadNull } kind;
    std::size_t length = 0;
    std::size_t expected = 0;  // bytes moved
    std::size_t usedAfter = 0;
};

struct RingCase {
    std::string name;
    std::vector<Step> steps;
};

// Lets gtest print a failing parameter by its case name instead of as raw bytes.
void PrintTo(const RingCase& ringCase, std::ostream* out)
{
    *out << ringCase.name;
}

class RingTable : public testing::TestWithParam<RingCase> {};

TEST_P(RingTable, MovesBytesInOrder)
{
    ScanRingBuffer ring;
    ASSERT_TRUE(ring.allocate(10));
    // Both counters start at 1 and advance only by the bytes actually moved, so a partial write
    // shifts what the next write sends. The uint8_t wrap at 256 is harmless for runs this short.
    std::uint8_t nextIn = 1;
    std::uint8_t nextOut = 1;
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        std::size_t moved = 0;
        switch (step.kind) {
        case Step::Write: {
            std::vector<std::uint8_t> bytes(step.length);
            for (std::size_t k = 0; k < bytes.size(); ++k)
                bytes[k] = static_cast<std::uint8_t>(nextIn + k);
            moved = ring.write(bytes.data(), bytes.size());
            nextIn = static_cast<std::uint8_t>(nextIn + moved);
            break;
        }
        case Step::Read: {
            // The buffer is four bytes longer than asked and filled with 0xEE, so a read that
            // writes past its returned count is caught.
            std::vector<std::uint8_t> bytes(step.length + 4, 0xEE);
            moved = ring.read(bytes.data(), step.length);
            for (std::size_t k = 0; k < moved; ++k)
                EXPECT_EQ(bytes[k], static_cast<std::uint8_t>(nextOut + k)) << "byte " << k;
            for (std::size_t k = moved; k < bytes.size(); ++k)
                EXPECT_EQ(bytes[k], 0xEE) << "written past the count at " << k;
            nextOut = static_cast<std::uint8_t>(nextOut + moved);
            break;
        }
        case Step::Flush:
            ring.flush();
            // After a flush the next byte read must be the next one written, so the expected
            // sequence skips the discarded bytes.
            nextOut = nextIn;
            break;
        case Step::WriteNull:
            moved = ring.write(nullptr, step.length);
            break;
        case Step::ReadNull:
            moved = ring.read(nullptr, step.length);
            break;
        }
        EXPECT_EQ(moved, step.expected);
        EXPECT_EQ(ring.used(), step.usedAfter);
        EXPECT_EQ(ring.free(), 10 - step.usedAfter);
        EXPECT_EQ(ring.isEmpty(), step.usedAfter == 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Capacity10, RingTable,
    testing::Values(
        RingCase{"EightHeldTakeOnlyTwoMore",
                 {{Step::Write, 8, 8, 8}, {Step::Write, 5, 2, 10}, {Step::Write, 1, 0, 10}, {Step::Read, 10, 10, 0}}},
        RingCase{"ReadBeyondHeldReturnsWhatIsThere", {{Step::Write, 8, 8, 8}, {Step::Read, 20, 8, 0}, {Step::Read, 5, 0, 0}}},
        RingCase{"WrapAroundTheEnd",
                 {{Step::Write, 8, 8, 8},
                  {Step::Read, 6, 6, 2},
                  {Step::Write, 7, 7, 9},
                  {Step::Read, 3, 3, 6},
                  {Step::Write, 5, 4, 10},
                  {Step::Read, 10, 10, 0}}},
        RingCase{"ManyLaps",
                 {{Step::Write, 7, 7, 7}, {Step::Read, 7, 7, 0}, {Step::Write, 7, 7, 7}, {Step::Read, 4, 4, 3},
                  {Step::Write, 7, 7, 10}, {Step::Read, 9, 9, 1}, {Step::Write, 9, 9, 10}, {Step::Read, 10, 10, 0}}},
        RingCase{"FlushEmptiesAndWritingGoesOn",
                 {{Step::Write, 6, 6, 6}, {Step::Read, 2, 2, 4}, {Step::Flush, 0, 0, 0}, {Step::Read, 5, 0, 0},
                  {Step::Write, 10, 10, 10}, {Step::Read, 10, 10, 0}}},
        RingCase{"ZeroLengthsMoveNothing",
                 {{Step::Write, 0, 0, 0}, {Step::Write, 3, 3, 3}, {Step::Read, 0, 0, 3}, {Step::Write, 0, 0, 3}}},
        RingCase{"NullBuffersMoveNothing",
                 {{Step::WriteNull, 5, 0, 0}, {Step::Write, 4, 4, 4}, {Step::ReadNull, 4, 0, 4}, {Step::Read, 4, 4, 0}}}),
    [](const testing::TestParamInfo<RingCase>& info) { return info.param.name; });

// Without storage, nothing can be written or read, and free() is 0, not the capacity.
TEST(ScanRingBuffer, RefusesZeroCapacityAndUnallocatedBufferHoldsNothing)
{
    ScanRingBuffer ring;
    EXPECT_FALSE(ring.allocate(0));
    EXPECT_EQ(ring.capacity(), 0u);
    const std::uint8_t byte = 7;
    EXPECT_EQ(ring.write(&byte, 1), 0u);
    std::uint8_t out = 0;
    EXPECT_EQ(ring.read(&out, 1), 0u);
    EXPECT_TRUE(ring.isEmpty());
    EXPECT_EQ(ring.free(), 0u);
}

// A second allocate() discards the 6 bytes held and reports the new capacity.
TEST(ScanRingBuffer, ReallocatingStartsEmpty)
{
    ScanRingBuffer ring;
    ASSERT_TRUE(ring.allocate(10));
    const std::vector<std::uint8_t> bytes(6, 5);
    ring.write(bytes.data(), bytes.size());
    ASSERT_TRUE(ring.allocate(20));
    EXPECT_EQ(ring.capacity(), 20u);
    EXPECT_TRUE(ring.isEmpty());
}

} // namespace
