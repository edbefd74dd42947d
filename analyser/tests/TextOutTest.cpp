// Text out of the window: a band pressed against an edge and clearly lower
// than the bands before it.
#include "Analysers.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <vector>

using namespace linesense;

namespace {

// Groups of bars (value 1, four columns wide, 20 apart): each group is a
// number of bars over rows [top, bottom).
struct Bars {
    int count;
    int top;
    int bottom;
};

lstest::Grid textLine(const std::vector<Bars>& groups, int firstColumn = 70)
{
    int total = 0;
    for (const Bars& b : groups)
        total += b.count;
    lstest::Grid g(firstColumn + total * 20 + 40, 128);
    int c = firstColumn;
    for (const Bars& b : groups)
        for (int i = 0; i < b.count; ++i, c += 20)
            g.fill(b.top, b.bottom, c, c + 4, 1);
    return g;
}

TEST(TextOut, LowBandAtAnEdgeAfterTallerBands)
{
    struct Case {
        const char* name;
        std::vector<Bars> groups;
        bool bad;
    };
    // Bands of rows 60..108 measure 50 (from the empty row below to the
    // empty row above); 0.9 x 50 = 45.
    const Case cases[] = {
        {"never near an edge", {{30, 60, 109}, {30, 70, 100}}, false},
        {"height 46 at the top", {{30, 60, 109}, {30, 78, 127}}, false},
        {"height 44 at the top", {{30, 60, 109}, {30, 80, 127}}, true},
        // The band follows ink only where it overlaps the band, so it goes
        // down in two steps; the span that holds both steps measures 70 and
        // lifts the mean to 51.4 (x 0.9 = 46.3).
        {"height 46 at the bottom", {{30, 60, 109}, {30, 40, 89}, {30, 0, 51}}, true},
        {"height 47 at the bottom", {{30, 60, 109}, {30, 40, 89}, {30, 0, 52}}, false},
        {"at an edge from the start: no mean to compare with", {{30, 80, 127}, {30, 90, 127}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextOutResult r = RunTextOut(textLine(c.groups).plane(), TextOutConfig{});
        EXPECT_GT(r.updates, 4);
        EXPECT_EQ(r.bad, c.bad);
    }
}

TEST(TextOut, ConfiguredRatioAndEdges)
{
    const lstest::Grid g = textLine({{30, 60, 109}, {30, 80, 127}});
    TextOutConfig config;
    config.badResultBodyPercent = 0.85; // 42.5 < 44
    EXPECT_FALSE(RunTextOut(g.plane(), config).bad);
    config = {};
    config.upEdge = 126; // the band no longer reaches the edge
    EXPECT_FALSE(RunTextOut(g.plane(), config).bad);
}

TEST(TextOut, InkTallerThanTwoThirdsLeavesTheBand)
{
    const TextOutResult normal = RunTextOut(textLine({{30, 60, 109}}).plane(), TextOutConfig{});
    const TextOutResult tall = RunTextOut(textLine({{30, 60, 109}, {30, 2, 127}}).plane(), TextOutConfig{});
    EXPECT_EQ(tall.updates, normal.updates);
    EXPECT_FALSE(tall.bad);
}

TEST(TextOut, RunStartsBeforeColumn60AreIgnored)
{
    // The low band at the top lies wholly in columns 0..59: never seen.
    lstest::Grid g = textLine({{30, 60, 109}}, 80);
    for (int c = 2; c < 58; c += 8)
        g.fill(80, 127, c, c + 3, 1);
    EXPECT_FALSE(RunTextOut(g.plane(), TextOutConfig{}).bad);
}

TEST(TextOut, AnySizeAndConfigurationStaysInside)
{
    for (auto [w, h] : {std::pair{1, 1}, {61, 3}, {300, 20}, {300, 127}, {300, 300}}) {
        lstest::Grid g(w, h);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                g.at(r, c) = ((c / 2 + r / 5) % 3) == 0;
        for (auto [down, up, half] : {std::tuple{5, 123, 2}, {-7, 900, 0}, {900, -7, 1000}}) {
            TextOutConfig config;
            config.downEdge = down;
            config.upEdge = up;
            config.halfWindow = half;
            (void)RunTextOut(g.plane(), config);
        }
    }
}

} // namespace
