// The exported functions as the scan processor calls them.
#include "OvScanAlg.h"
#include "ScanTestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

using scantest::WorkDir;

struct EventRead {
    int32_t value;
    int32_t result;
    int32_t width;
    int32_t height;
};

EventRead readEvent(int32_t consume)
{
    EventRead r{consume, 0, -7, -7};
    r.result = xGetOVEvent(&r.value, &r.width, &r.height);
    return r;
}

// Drains any event or reset left by an earlier test in this process.
void settle()
{
    xOVScanInitAlg(5, 14, 0, 0, nullptr);
    while (xAlgDoProc() > 0) {
    }
    int32_t e = 1;
    int32_t w = 0;
    int32_t h = 0;
    xGetOVEvent(&e, &w, &h);
    e = 1;
    xGetOVEvent(&e, &w, &h);
}

int32_t runToEnd(int* calls = nullptr)
{
    int n = 0;
    int32_t left = 0;
    do {
        left = xAlgDoProc();
        ++n;
    } while (left > 0 && n < 100000);
    if (calls)
        *calls = n;
    return left;
}

TEST(ScanExports, ControlValuesAndEventReadsFollowTheCycle)
{
    WorkDir work;
    settle();
    struct Case {
        const char* name;
        int32_t length;
        int32_t procResult;
        int32_t firstEvent;
        int32_t secondEvent;
    };
    const Case cases[] = {
        {"scanning flag", -1, 0, -1, -1},
        {"reset request", -2, 0, -2, 0},
        {"nothing", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settle();
        xDataScannedEvent(nullptr, c.length, 0, 0);
        if (c.length == -2) {
            EXPECT_EQ(xAlgDoProc(), c.procResult);
        }
        EventRead first = readEvent(0);
        EXPECT_EQ(first.value, c.firstEvent);
        EXPECT_EQ(first.result, 0);
        EventRead second = readEvent(0);
        EXPECT_EQ(second.value, c.secondEvent);
        EXPECT_EQ(second.result, 0);
    }
    settle();
}

TEST(ScanExports, ProcessingReturnsPendingUntilTheEventIsReadyAndReadingWithoutConsumingDeliversAgain)
{
    WorkDir work;
    settle();
    std::vector<uint8_t> swipe = scantest::paperLines(400);
    std::vector<uint8_t> image(4096);
    xOVScanInitAlg(5, 14, 0, 0, image.data());
    xSetLOICapacity(static_cast<uint32_t>(image.size()));
    xDataScannedEvent(swipe.data(), static_cast<int32_t>(swipe.size()), 0, 1);
    EXPECT_EQ(readEvent(0).value, -1) << "pending work reads as busy";
    int calls = 0;
    int32_t left = 0;
    while ((left = xAlgDoProc()) > 0) {
        ++calls;
        ASSERT_EQ(left, static_cast<int32_t>(swipe.size()));
    }
    EXPECT_EQ(left, 0);
    // Two passes over 401 lines, at most 40 lines a call.
    EXPECT_GE(calls, 400 / 40);
    EventRead peek = readEvent(0);
    EXPECT_EQ(peek.result, 1);
    EventRead again = readEvent(0);
    EXPECT_EQ(again.value, peek.value);
    EXPECT_EQ(again.result, 1);
    EventRead taken = readEvent(1);
    EXPECT_EQ(taken.value, peek.value);
    EventRead after = readEvent(0);
    EXPECT_EQ(after.result, 0);
    EXPECT_EQ(after.value, 0);
    // A blank swipe can only fail, and says so with the failure range.
    EXPECT_GE(peek.value, 0x10001);
}

TEST(ScanExports, RawPassThroughDeliversFixedEventAndKeepsPreviousSize)
{
    WorkDir work;
    settle();
    std::vector<uint8_t> swipe = scantest::paperLines(64);
    for (int l = 0; l < 64; ++l)
        swipe[static_cast<size_t>(l) * 16 + 1] = static_cast<uint8_t>(l);
    EventRead before = readEvent(0);
    (void)before;
    int32_t w0 = 0;
    int32_t h0 = 0;
    {
        // Establish the size the previous scan reported.
        int32_t e = 0;
        xGetOVEvent(&e, &w0, &h0);
    }
    std::vector<uint8_t> image(4096);
    xOVScanInitAlg(0x21, 0x08, 0, 0, image.data());
    xSetLOICapacity(static_cast<uint32_t>(image.size()));
    xDataScannedEvent(swipe.data(), static_cast<int32_t>(swipe.size()), 0, 0);
    EXPECT_EQ(runToEnd(), 0);
    EventRead r = readEvent(1);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.value, 0x10001);
    // Every line of the swipe is reversed, the first ten included.
    auto raw = scantest::readBmp(work.tmp() / "raw.bmp");
    ASSERT_TRUE(raw.valid);
    EXPECT_EQ(raw.width, 96u);
    for (uint32_t x = 0; x < 64; ++x) {
        // Byte 1 of line x lands, reversed, in byte 14: pixels 112..119,
        // bit order turned, so bit k of the value is pixel 119 - k.
        for (uint32_t k = 0; k < 8; ++k) {
            const bool set = (x >> k) & 1u;
            EXPECT_EQ(raw.black(x, 127 - (119 - k)), set) << "line " << x << " bit " << k;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(work.tmp() / "loi.bmp"));
}

TEST(ScanExports, InvertedByMajorityWhateverTheCallerSays)
{
    // A swipe of 0xFF bytes is paper only when read as inverted; read
    // straight it would be all ink and mark every row persistent.
    WorkDir work;
    settle();
    std::vector<uint8_t> swipe(16 * 300, 0xFF);
    for (int l = 0; l < 300; ++l)
        swipe[static_cast<size_t>(l) * 16] = 0xF0;
    auto ctx = scantest::makeContext();
    auto r = scantest::runScan(*ctx, 1, 0x04, 0, swipe, 8192, 0);
    EXPECT_EQ(ctx->polarity(), 1);
    std::vector<uint8_t> dark(16 * 300, 0x00);
    auto ctx2 = scantest::makeContext();
    scantest::runScan(*ctx2, 1, 0x04, 0, dark, 8192, 1);
    EXPECT_EQ(ctx2->polarity(), 1) << "the caller may ask for inversion";
    auto ctx3 = scantest::makeContext();
    scantest::runScan(*ctx3, 1, 0x04, 0, dark, 8192, 0);
    EXPECT_EQ(ctx3->polarity(), 0);
    auto ctx4 = scantest::makeContext();
    scantest::runScan(*ctx4, 1 | 0x04, 0, 0, dark, 8192, 0);
    EXPECT_EQ(ctx4->polarity(), 1) << "fixed polarity from the flags";
}

} // namespace
