// Pass 1 on simulated pen swipes of real text.
#include "ScanTestUtil.h"
#include "swipegen/SwipeGen.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Keeps the generated swipe and its ground truth, the context that scanned it and the scan result
// together, so that each test can set what the library found against what the generator drew.
struct Generated {
    swipegen::Swipe swipe;
    std::unique_ptr<ovscan::ScanContext> ctx;
    scantest::ScanResult result;
};

// The whole cycle as the scan processor runs it: algFlags 5, options 14,
// bits reversed on the way in.
Generated scanGenerated(const swipegen::SwipeOptions& options, int32_t algFlags = 5)
{
    Generated g;
    g.swipe = swipegen::generate(options);
    g.ctx = scantest::makeContext();
    // The size passed after the input is twice the input's byte count.
    g.result = scantest::runScan(*g.ctx, algFlags, 14, 0, g.swipe.libraryInput,
                                 2 * g.swipe.libraryInput.size(), 0, 1);
    return g;
}

TEST(GeneratedSwipes, QuickBrownFoxLoadsAndDecodes)
{
    scantest::WorkDir work;
    swipegen::SwipeOptions o;
    o.text = "The quick brown fox";
    auto g = scanGenerated(o);
    // Lines in, lines analysed: the swipe plus the appended blank line.
    EXPECT_EQ(g.ctx->totalLines(), static_cast<int>(g.swipe.truth.lines) + 1);
    EXPECT_EQ(g.ctx->polarity(), 1) << "pen data: a set bit is paper";
    // Decoded and mirrored: sensor row r is pixel 127 - r in the repaired
    // buffer; ink wherever the generator put ink.
    int agree = 0;
    int inkPixels = 0;
    // The first 60 lines and the eight rows at each edge of the sensor are left out. That leaves
    // 112 rows per line, and every one of them must agree, which is what the count below checks.
    for (size_t line = 60; line < g.swipe.truth.lines; ++line) {
        for (int r = 8; r < 120; ++r) {
            const bool ink = swipegen::isInk(g.swipe.libraryInput, line, r);
            const int p = 127 - r;
            // A pixel is ink when its bit is clear. For example, sensor row 8 becomes pixel 119,
            // which is bit 7 of byte 14 of that line.
            const bool clear = ((g.ctx->input()[line * 16 + static_cast<size_t>(p / 8)] >> (p % 8)) & 1) == 0;
            inkPixels += ink;
            agree += ink == clear;
        }
    }
    // Without enough ink, the agreement check could pass on a swipe that is nearly blank.
    EXPECT_GT(inkPixels, 1000);
    EXPECT_EQ(agree, static_cast<int>((g.swipe.truth.lines - 60) * 112));
    EXPECT_TRUE(g.ctx->bandFound());
    EXPECT_GT(g.ctx->regionCount(), 10);
    EXPECT_GT(g.ctx->strokeCount(), 10);
}

TEST(GeneratedSwipes, BandHeightMatchesTheRenderedLetters)
{
    struct Case {
        const char* text;
        const char* font;
        int heightPx;
        double speed;
    };
    const Case cases[] = {
        {"The quick brown fox jumps", "DejaVuSans.ttf", 32, 3},
        {"over the lazy dog again", "DejaVuSerif.ttf", 28, 2},
        {"Pack my box with five dozen", "DejaVuSans.ttf", 36, 5},
        {"liquor jugs and more text", "DejaVuSerif.ttf", 40, 4},
    };
    // Each case changes the font, the rendered x-height in pixels and the pen speed in lines per
    // pixel. The printed line is there only to inspect the measured band against the truth.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        scantest::WorkDir work;
        swipegen::SwipeOptions o;
        o.text = c.text;
        o.fontPath = std::string("/usr/share/fonts/truetype/dejavu/") + c.font;
        o.charHeightPx = c.heightPx;
        o.linesPerPixel = c.speed;
        auto g = scanGenerated(o);
        ASSERT_TRUE(g.ctx->bandFound());
        const auto& t = g.swipe.truth;
        std::printf("%s: H %d band %d..%d x %d cap %d strokes %d regions %d\n", c.text,
                    g.ctx->charHeight(), g.ctx->bandTop(), g.ctx->bandBottom(), t.xHeightRows,
                    t.capHeightRows, g.ctx->strokeCount(), g.ctx->regionCount());
        // The measured character height must stay within two rows of the x-height the generator
        // drew.
        EXPECT_LE(std::abs(g.ctx->charHeight() - t.xHeightRows), 2);
        // Uprights of letters such as l, h, d: a stroke record whose run
        // length matches a vertical stem at this speed.
        int upright = 0;
        for (int i = 0; i < g.ctx->strokeCount(); ++i) {
            const auto& s = g.ctx->stroke(i);
            // A stroke counts as an upright when its vertical extent comes within two rows of the
            // x-height.
            if (s.bottom - s.top >= t.xHeightRows - 2)
                ++upright;
        }
        EXPECT_GE(upright, 5);
    }
}

} // namespace

namespace {

const char kPangram[] = "Pack my box with five dozen liquor jugs";
const char kSans[] = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

// The same text, font and letter size are shared by the speed and stall tests below, so only the
// motion changes from case to case.
swipegen::SwipeOptions pangram()
{
    swipegen::SwipeOptions o;
    o.text = kPangram;
    o.fontPath = kSans;
    o.charHeightPx = 32;
    return o;
}

TEST(GeneratedSwipes, PlannedColumnsFollowTheTextWidthAtAnySpeed)
{
    struct Case {
        const char* name;
        std::vector<double> profile;
    };
    const Case cases[] = {
        {"2 lines per pixel", {2}},
        {"3 lines per pixel", {3}},
        {"5 lines per pixel", {5}},
        {"speeding up and slowing down", {2, 5, 3, 4, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scantest::WorkDir work;
        auto o = pangram();
        o.speedProfile = c.profile;
        auto g = scanGenerated(o);
        // A nonzero upper half of the event means the scan failed, so the rest of the case would
        // mean nothing.
        ASSERT_EQ(g.result.event & 0xFFFF0000, 0) << std::hex << g.result.event;
        const double width = g.swipe.truth.textWidthPx;
        // The allowed error is 15 % of the text width. For a width of 400 pixels, any column count
        // from 340 to 460 passes.
        EXPECT_NEAR(g.ctx->columns(), width, 0.15 * width);
        EXPECT_EQ(g.result.event & 0x0008, 0) << "no stall in a steady swipe";
    }
}

TEST(GeneratedSwipes, StallInsideAWordKeepsNoBlockOfColumns)
{
    struct Case {
        double atPixel;
        int lines;
        bool onStroke;
    };
    // Text columns: 1 the stem of the P, 60 inside "ck", 130 inside "my",
    // 330 the stem of the b of "box".
    const Case cases[] = {
        {1, 150, true}, {1, 400, true}, {60, 150, false}, {60, 400, false},
        {130, 250, false}, {330, 150, true}, {330, 400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " lines at " << c.atPixel);
        scantest::WorkDir work;
        auto o = pangram();
        o.stalls.push_back({c.atPixel, c.lines});
        auto g = scanGenerated(o);
        ASSERT_EQ(g.result.event & 0xFFFF0000, 0) << std::hex << g.result.event;
        int still = 0;
        int kept = 0;
        // A zero in linesPerPixel marks a line during which the pen stood still. keptLine gives a
        // negative value for a line that was dropped, so kept counts only the still lines that
        // survived with a nonzero column value.
        for (size_t l = 0; l < g.swipe.truth.linesPerPixel.size(); ++l) {
            if (g.swipe.truth.linesPerPixel[l] != 0)
                continue;
            ++still;
            const int line = g.ctx->keptLine(static_cast<int>(l));
            kept += line >= 0 && g.ctx->columnValue(line) > 0;
        }
        EXPECT_EQ(still, c.lines);
        EXPECT_LE(kept, 8) << "the same picture repeated";
        const double width = g.swipe.truth.textWidthPx;
        EXPECT_NEAR(g.ctx->columns(), width, 0.15 * width);
        // After subtracting one from the event, bit 0x0008 must be set exactly when the stall
        // falls on a letter's stem, and clear when it falls between strokes.
        EXPECT_EQ((g.result.event - 1) & 0x0008, c.onStroke ? 0x0008 : 0);
    }
}

} // namespace
