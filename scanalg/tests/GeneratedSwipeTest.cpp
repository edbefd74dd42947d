// Pass 1 on simulated pen swipes of real text.
#include "ScanTestUtil.h"
#include "swipegen/SwipeGen.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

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
    for (size_t line = 60; line < g.swipe.truth.lines; ++line) {
        for (int r = 8; r < 120; ++r) {
            const bool ink = swipegen::isInk(g.swipe.libraryInput, line, r);
            const int p = 127 - r;
            const bool clear = ((g.ctx->input()[line * 16 + static_cast<size_t>(p / 8)] >> (p % 8)) & 1) == 0;
            inkPixels += ink;
            agree += ink == clear;
        }
    }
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
        EXPECT_LE(std::abs(g.ctx->charHeight() - t.xHeightRows), 2);
        // Uprights of letters such as l, h, d: a stroke record whose run
        // length matches a vertical stem at this speed.
        int upright = 0;
        for (int i = 0; i < g.ctx->strokeCount(); ++i) {
            const auto& s = g.ctx->stroke(i);
            if (s.bottom - s.top >= t.xHeightRows - 2)
                ++upright;
        }
        EXPECT_GE(upright, 5);
    }
}

} // namespace
