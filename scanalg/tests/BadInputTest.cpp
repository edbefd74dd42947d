// Input the library must survive without writing outside any buffer.
#include "OvScanAlg.h"
#include "ScanTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

using scantest::WorkDir;

// A 300000-byte swipe bound to a 1 << 16 buffer still ends in a failure event, and the arh.ov dump
// keeps only its first 0x3F000 - 16 bytes. At 16 bytes a line that is 16127 whole lines, plus one,
// so totalLines is expected to be 16128.
TEST(ScanBadInput, SwipeLongerThanTheInputBufferKeepsItsLeadingPart)
{
    WorkDir work;
    std::vector<uint8_t> swipe(300000);
    for (size_t i = 0; i < swipe.size(); ++i)
        swipe[i] = static_cast<uint8_t>(i * 7);
    auto ctx = scantest::makeContext();
    auto r = scantest::runScan(*ctx, 1, 0, 0, swipe, 1 << 16);
    // Events from 0x10001 up are failures, since success is 1..0xFFFF in BarcodeRead::succeeded.
    EXPECT_GE(r.event, 0x10001);
    std::string arh = pltest::readFile(work.tmp() / "arh.ov");
    ASSERT_EQ(arh.size(), static_cast<size_t>(0x3F000 - 16));
    EXPECT_EQ(0, std::memcmp(arh.data(), swipe.data(), arh.size()));
    EXPECT_EQ(ctx->totalLines(), (0x3F000 - 16) / 16 + 1);
}

TEST(ScanBadInput, TinySwipesCompleteWithAFailureEvent)
{
    WorkDir work;
    for (int length = 1; length <= 15; ++length) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> swipe(static_cast<size_t>(length), 0xFF);
        auto ctx = scantest::makeContext();
        auto r = scantest::runScan(*ctx, 1, 14, 0, swipe, 4096);
        EXPECT_GE(r.event, 0x10001);
        // Each length from 1 to 15 bytes must fail in under ten processing calls and leave no
        // image.
        EXPECT_LT(r.calls, 10);
        EXPECT_TRUE(r.image.empty());
    }
}

TEST(ScanBadInput, NullPointersAreRefusedOrIgnored)
{
    WorkDir work;
    // The library is set up with no image buffer, yet the capacity is still set; every call below
    // must refuse or ignore the null pointers and not write through them.
    xOVScanInitAlg(5, 14, 0, 0, nullptr);
    xSetLOICapacity(1000000);
    EXPECT_EQ(xDataScannedEvent(nullptr, 4000, 0, 1), 0);
    EXPECT_EQ(xAlgDoProc(), 0);
    EXPECT_EQ(xGetOVEvent(nullptr, nullptr, nullptr), 0);
    std::vector<uint8_t> swipe = scantest::paperLines(200);
    xDataScannedEvent(swipe.data(), static_cast<int32_t>(swipe.size()), 0, 1);
    while (xAlgDoProc() > 0) {
    }
    int32_t event = 1;
    // Only the event pointer is given; the width and height stay null and the call still reports
    // an event.
    EXPECT_EQ(xGetOVEvent(&event, nullptr, nullptr), 1);
    EXPECT_GE(event, 0x10001);
    // A null copy target returns 1, and no loi.bmp is written.
    EXPECT_EQ(xGetLOI(nullptr), 1);
    EXPECT_FALSE(std::filesystem::exists(work.tmp() / "loi.bmp"));
}

} // namespace
