// Generated bar-code swipes through the exported functions in barcode mode.
#include "BarcodeSwipe.h"
#include "ScanTestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using scantest::BarcodeRead;
using scantest::WorkDir;
using swipegen::Direction;
using swipegen::SwipeWay;
using swipegen::Symbology;

const char* name(Symbology s)
{
    return s == Symbology::Code39 ? "Code 39" : "Code 93";
}

// Along the bars, a bar height of 0 and a module of 4 pixels are requested instead of the
// generator's defaults.
swipegen::SwipeOptions barcodeSwipe(
    Symbology s, const std::string& data, SwipeWay way = SwipeWay::AcrossBars)
{
    swipegen::SwipeOptions o;
    o.barcode = swipegen::BarcodeOptions {};
    o.barcode->symbology = s;
    o.barcode->data = data;
    o.barcode->way = way;
    if (way == SwipeWay::AlongBars) {
        o.barcode->barHeightPx = 0;
        o.barcode->modulePx = 4;
    }
    return o;
}

// A successful read: one success (the other symbology does not fit or
// fails), the class block spells the symbol, the data comes back.
void expectRead(
    const BarcodeRead& r, const swipegen::Swipe& swipe, Symbology s, const std::string& context)
{
    // Event 1 is a success with height 2.
    EXPECT_EQ(r.event, 1) << context;
    EXPECT_EQ(r.height, 2) << context;
    // The width is one element for each module the generator recorded.
    EXPECT_EQ(r.width, static_cast<int32_t>(swipe.truth.barcodeModules.size())) << context;
    // The characters come from the class block of the expected symbology only.
    const std::string read = r.characters(s);
    EXPECT_EQ(read, swipe.truth.barcodeCharacters) << context;
    // The characters must give back the original text through the generator's own mapping.
    EXPECT_EQ(swipegen::dataOf(s, read), swipe.truth.text) << context;
}

// This covers 2 symbologies, 4 line rates and 2 directions, 16 swipes in all. The data cycles
// through the six strings by n % 6 before n is incremented, so the first swipe is "PEN" with seed
// 1 and the seventh is "PEN" again with seed 7.
TEST(BarcodeSwipe, AcrossTheBarsEverySymbolDecodes)
{
    WorkDir work;
    const std::string data[] = { "PEN", "A1-Z", "X 9.$", "CODE93", "WIDE+BAR", "42/%QR" };
    int n = 0;
    for (Symbology s : { Symbology::Code39, Symbology::Code93 }) {
        for (double lpp : { 2.0, 3.0, 4.0, 5.0 }) {
            for (Direction d : { Direction::LeftToRight, Direction::RightToLeft }) {
                swipegen::SwipeOptions o = barcodeSwipe(s, data[n % 6]);
                o.linesPerPixel = lpp;
                o.speedJitter = 0.15;
                o.direction = d;
                o.seed = static_cast<uint64_t>(++n);
                const auto swipe = swipegen::generate(o);
                const std::string context = std::string(name(s)) + " \"" + o.barcode->data
                    + "\" at " + std::to_string(lpp)
                    + (d == Direction::LeftToRight ? " ltr" : " rtl");
                const BarcodeRead r = scantest::readBarcodeSwipe(swipe.libraryInput, false);
                expectRead(r, swipe, s, context);
                // The widths end in reading order: bars of the first character
                // first (half-lines, about 2 x lines per pixel x 3 pixels).
                EXPECT_NEAR(r.buffer[0], 2 * lpp * 3, 2 * lpp * 3 * 0.5) << context;
            }
        }
    }
    // A barcode read leaves no loi.bmp, though raw.bmp is still written.
    EXPECT_FALSE(std::filesystem::exists(work.tmp() / "loi.bmp"));
    EXPECT_TRUE(std::filesystem::exists(work.tmp() / "raw.bmp"));
}

TEST(BarcodeSwipe, AlongTheBarsBothSymbologiesDecode)
{
    WorkDir work;
    for (Symbology s : { Symbology::Code39, Symbology::Code93 }) {
        for (Direction d : { Direction::LeftToRight, Direction::RightToLeft }) {
            swipegen::SwipeOptions o = barcodeSwipe(s, "LINE7", SwipeWay::AlongBars);
            o.linesPerPixel = 3;
            o.speedJitter = 0.1;
            o.direction = d;
            const auto swipe = swipegen::generate(o);
            const std::string context
                = std::string(name(s)) + (d == Direction::LeftToRight ? " ltr" : " rtl");
            // Passing true selects options 15 instead of 14.
            expectRead(scantest::readBarcodeSwipe(swipe.libraryInput, true), swipe, s, context);
        }
    }
}

TEST(BarcodeSwipe, TurnedOutputReversesTheWidthsBeforeDecoding)
{
    WorkDir work;
    const auto swipe = swipegen::generate(barcodeSwipe(Symbology::Code39, "TURN"));
    const BarcodeRead plain = scantest::readBarcodeSwipe(swipe.libraryInput, false);
    // Extra flag 0x08 makes algFlags 15 instead of 7.
    const BarcodeRead turned = scantest::readBarcodeSwipe(swipe.libraryInput, false, 0x08);
    ASSERT_EQ(turned.event, 1);
    // Either way the read ends in reading order.
    EXPECT_EQ(std::vector<uint8_t>(turned.buffer.begin(), turned.buffer.begin() + 3 * turned.width),
        std::vector<uint8_t>(plain.buffer.begin(), plain.buffer.begin() + 3 * plain.width));
}

// Lines whose sensor row 64 is ink, run by run.
std::vector<std::pair<size_t, size_t>> barLines(const swipegen::Swipe& swipe)
{
    // Each pair is the first and last line, inclusive, of one run of lines that are ink at sensor
    // row 64.
    std::vector<std::pair<size_t, size_t>> bars;
    bool was = false;
    for (size_t n = 0; n < swipe.truth.lines; ++n) {
        const bool ink = swipegen::isInk(swipe.libraryInput, n, 64);
        // A new run opens where ink follows a non-ink line.
        if (ink && !was)
            bars.emplace_back(n, n);
        // Later lines of the same run only move its end forward.
        if (ink)
            bars.back().second = n;
        was = ink;
    }
    return bars;
}

TEST(BarcodeSwipe, WhatCannotBeReadFailsCleanly)
{
    WorkDir work;
    // A text swipe leaves loi.bmp, a barcode read its result in the buffer.
    const auto text = swipegen::generate(swipegen::SwipeOptions {});
    std::vector<uint8_t> image(1 << 20);
    // algFlags 5, without the 0x02 bit that readBarcodeSwipe adds.
    xOVScanInitAlg(5, 14, 0, 0, image.data());
    xSetLOICapacity(static_cast<uint32_t>(image.size()));
    xDataScannedEvent(
        text.libraryInput.data(), static_cast<int32_t>(text.libraryInput.size()), 0, 1);
    while (xAlgDoProc() > 0) { }
    int32_t event = 1, width = 0, height = 0;
    xGetOVEvent(&event, &width, &height);
    ASSERT_EQ(event, 1);
    ASSERT_TRUE(std::filesystem::exists(work.tmp() / "loi.bmp"));

    const auto good = swipegen::generate(barcodeSwipe(Symbology::Code93, "GOOD"));
    ASSERT_EQ(scantest::readBarcodeSwipe(good.libraryInput, false).event, 1);
    // After a barcode read, no loi.bmp remains, not even the one the text read wrote.
    EXPECT_FALSE(std::filesystem::exists(work.tmp() / "loi.bmp"));

    auto erased = swipegen::generate(barcodeSwipe(Symbology::Code39, "ERASE"));
    const auto bars = barLines(erased);
    // More than ten bars guarantees that bar 7 exists.
    ASSERT_GT(bars.size(), 10u);
    // Every line of bar 7 gets bits set in all 16 bytes, but only the low four bits in byte 0.
    for (size_t n = bars[7].first; n <= bars[7].second; ++n)
        for (size_t b = 0; b < 16; ++b)
            erased.libraryInput[16 * n + b] |= b == 0 ? 0x0F : 0xFF;

    auto halfWay = swipegen::generate(barcodeSwipe(Symbology::Code93, "HALFWAY"));
    const auto halfBars = barLines(halfWay);
    // The input is cut 3 lines after the end of the middle bar, at 16 bytes a line.
    halfWay.libraryInput.resize(16 * (halfBars[halfBars.size() / 2].second + 3));

    // The entries hold references; the three swipes outlive the loop.
    const struct {
        const char* name;
        const std::vector<uint8_t>& input;
    } cases[] = {
        { "a text line", text.libraryInput },
        { "a symbol with an erased bar", erased.libraryInput },
        { "a swipe that ends half-way", halfWay.libraryInput },
    };
    for (const auto& c : cases) {
        // An earlier success must not show through the failure.
        ASSERT_EQ(scantest::readBarcodeSwipe(good.libraryInput, false).event, 1);
        BarcodeRead r = scantest::readBarcodeSwipe(c.input, false);
        EXPECT_GE(r.event, 0x10001) << c.name;
        EXPECT_LE(r.height, 1) << c.name;
        EXPECT_EQ(r.characters(Symbology::Code39), "") << c.name;
        EXPECT_EQ(r.characters(Symbology::Code93), "") << c.name;
        // After a failure, xGetLOI must leave the 0xAB fill in place.
        std::vector<uint8_t> copy(64, 0xAB);
        xGetLOI(copy.data());
        EXPECT_EQ(copy, std::vector<uint8_t>(64, 0xAB)) << c.name << ": nothing copied";
        EXPECT_FALSE(std::filesystem::exists(work.tmp() / "loi.bmp")) << c.name;
    }
}

TEST(BarcodeSwipe, ABufferTooSmallForThreeBytesAnElementFailsWithOverflow)
{
    WorkDir work;
    const auto swipe = swipegen::generate(barcodeSwipe(Symbology::Code39, "CAP"));
    const int elements = static_cast<int>(swipe.truth.barcodeModules.size());
    // Exactly the capacity told: a write past it is caught by the sanitizers.
    const size_t capacity = 3 * static_cast<size_t>(elements) - 1;
    BarcodeRead r = scantest::readBarcodeSwipe(swipe.libraryInput, false, 0, 0, capacity);
    // This is the overflow failure event.
    EXPECT_EQ(r.event, 0x10000 + 0x0400 + 1);
    // Nothing was written into the too-small buffer; every byte keeps its 0xCD fill.
    EXPECT_EQ(r.buffer, std::vector<uint8_t>(capacity, 0xCD));
    // Three bytes an element are enough.
    r = scantest::readBarcodeSwipe(swipe.libraryInput, false, 0, 0, capacity + 1);
    EXPECT_EQ(r.event, 1);
    EXPECT_EQ(r.width, elements);
    // xGetLOI copies (width / 8) x height bytes of the buffer.
    std::vector<uint8_t> copy(static_cast<size_t>(r.width / 8 * r.height) + 4, 0xAB);
    xGetLOI(copy.data());
    EXPECT_TRUE(std::equal(copy.begin(), copy.end() - 4, r.buffer.begin()));
    EXPECT_EQ(copy.back(), 0xAB);
}

} // namespace
