// Slow scan: the spacing of run starts in the text band against a threshold
// scaled by the measured letter height.
#include "Analysers.h"
#include "TestImages.h"

#include <gtest/gtest.h>

using namespace linesense;

namespace {

// `bars` vertical bars three columns wide, `spacing` columns apart from
// column 70, in rows [top, top + height): letters of that height swiped at
// a speed that spreads their strokes `spacing` columns apart.
lstest::Grid bars(int spacing, int top, int height, int count = 30)
{
    lstest::Grid g(70 + count * spacing + 40, 128);
    for (int i = 0; i < count; ++i)
        g.fill(top, top + height, 70 + i * spacing, 70 + i * spacing + 3, 255);
    return g;
}

SlowResult runSlow(const lstest::Grid& g, const SlowConfig& config = {})
{
    ColourImage work(g.width, g.height);
    return RunSlow(g.plane(), config, work);
}

TEST(Slow, SpacingAgainstTheScaledThreshold)
{
    struct Case {
        const char* name;
        int spacing;
        int top;
        int height;
        int letterHeight;
        int threshold;
        bool bad;
    };
    // Mean spacing x window (11) against 800 x letter height / 25.
    const Case cases[] = {
        {"letter height 25, 792 <= 800", 72, 60, 26, 25, 800, false},
        {"letter height 25, 803 > 800", 73, 60, 26, 25, 800, true},
        {"letter height 50 doubles the threshold, 1595", 145, 40, 51, 50, 1600, false},
        {"letter height 50 doubles the threshold, 1606", 146, 40, 51, 50, 1600, true},
        {"spacing of 300 still counts", 300, 60, 26, 25, 800, true},
        {"spacing above 300 is no spacing", 301, 60, 26, 25, 800, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SlowResult r = runSlow(bars(c.spacing, c.top, c.height));
        EXPECT_TRUE(r.decided);
        EXPECT_EQ(r.letterHeight, c.letterHeight);
        EXPECT_EQ(r.threshold, c.threshold);
        EXPECT_EQ(r.bad, c.bad);
    }
}

TEST(Slow, RowsOutsideTheAnalysedRangeAreIgnored)
{
    // The same bars in rows 123..127 only: nothing to judge.
    const SlowResult below = runSlow(bars(100, 123, 5));
    EXPECT_FALSE(below.decided);
    EXPECT_FALSE(below.bad);
    const SlowResult inside = runSlow(bars(100, 80, 33));
    EXPECT_TRUE(inside.decided);
    EXPECT_TRUE(inside.bad);
}

TEST(Slow, FewRunStartsShrinkTheWindowAndTheThreshold)
{
    // 12 run starts: the window of 11 becomes 4 and the threshold
    // (800 div 11) x 4 = 288; a spacing of 72 gives 4 x 72 = 288, not above.
    for (auto [spacing, bad] : {std::pair{72, false}, {73, true}}) {
        SCOPED_TRACE(spacing);
        const SlowResult r = runSlow(bars(spacing, 60, 26, 12));
        EXPECT_TRUE(r.decided);
        EXPECT_EQ(r.maxRunStarts, 12);
        EXPECT_EQ(r.threshold, 288);
        EXPECT_EQ(r.bad, bad);
    }
}

TEST(Slow, AnySizeAndConfigurationStaysInside)
{
    for (auto [w, h] : {std::pair{1, 1}, {2, 2}, {3, 200}, {500, 12}, {400, 130}}) {
        lstest::Grid g(w, h);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                g.at(r, c) = ((c / 3 + r / 7) % 5) == 0 ? 255 : 0;
        for (auto [down, up] : {std::pair{5, 123}, {-50, 500}, {300, -2}}) {
            SlowConfig config;
            config.downEdge = down;
            config.upEdge = up;
            config.halfWindow = 1;
            config.redThreshold1 = 2147483647;
            (void)runSlow(g, config);
        }
    }
}

} // namespace
