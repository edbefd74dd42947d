// Jerky motion: abnormally long ink runs among short ones, in at least four
// rows of a column, forming two or more separate stretches.
#include "Analysers.h"
#include "TestImages.h"

#include <gtest/gtest.h>

using namespace linesense;

namespace {

// Rows [firstRow, firstRow + rows) carry short runs with gaps of 10, from
// column 60; after every 20 short runs one run of `longRun` set pixels,
// `longRuns` times. The short runs are shortRun - 2, shortRun - 1 and
// shortRun pixels long in turn (the third smallest length is the divisor),
// or all shortRun long when `uniform`.
lstest::Grid jerkyImage(int shortRun, int longRun, int longRuns, int firstRow = 10, int rows = 4,
                        bool uniform = false)
{
    lstest::Grid g(60 + (longRuns + 1) * 20 * (shortRun + 10) + longRuns * (longRun + 10) + 40, 128);
    int c = 60;
    for (int block = 0; block <= longRuns; ++block) {
        for (int i = 0; i < 20; ++i, c += shortRun + 10)
            g.fill(firstRow, firstRow + rows, c, c + shortRun - (uniform ? 0 : i % 3), 1);
        if (block < longRuns) {
            g.fill(firstRow, firstRow + rows, c, c + longRun, 1);
            c += longRun + 10;
        }
    }
    return g;
}

TEST(Jerky, LongRunAgainstShortRuns)
{
    struct Case {
        int shortRun;
        int longRun;
        bool bad;
        bool uniform = false;
    };
    const Case cases[] = {
        {15, 150, false}, // ratio exactly 10: not above
        {15, 151, true},
        {16, 160, false},
        {16, 161, true},  // ratio just above 10, run above 150
        {5, 150, false},  // ratio 30, but a run of 150 is never bad
        {5, 151, true},
        {20, 300, true},
        // Short runs of one length: the second smallest length is the long
        // run itself, and the ratio 1.
        {15, 400, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shortRun << " / " << c.longRun << (c.uniform ? " uniform" : ""));
        const lstest::Grid g = jerkyImage(c.shortRun, c.longRun, 2, 10, 4, c.uniform);
        const JerkyResult r = RunJerky(g.plane(), JerkyConfig{});
        EXPECT_TRUE(r.decided);
        EXPECT_EQ(r.bad, c.bad);
        EXPECT_EQ(r.badStretches, c.bad ? 2 : 0);
    }
}

TEST(Jerky, NeedsTwoStretchesInFourCountedRows)
{
    struct Case {
        const char* name;
        int longRuns;
        int firstRow;
        int rows;
        int stretches;
    };
    const Case cases[] = {
        {"one stretch, however long", 1, 10, 4, 1},
        {"two stretches", 2, 10, 4, 2},
        {"three stretches", 3, 10, 4, 3},
        {"three rows are not enough", 2, 10, 3, 0},
        {"rows 120 and below are not counted", 2, 117, 4, 0},
        {"the last counted rows", 2, 116, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const lstest::Grid g = jerkyImage(15, 400, c.longRuns, c.firstRow, c.rows);
        const JerkyResult r = RunJerky(g.plane(), JerkyConfig{});
        EXPECT_EQ(r.badStretches, c.stretches);
        EXPECT_EQ(r.bad, c.stretches >= 2);
    }
}

TEST(Jerky, TooFewRunStartsIsGood)
{
    lstest::Grid g(800, 128);
    for (int i = 0; i < 3; ++i)
        g.fill(10, 20, 100 + i * 200, 100 + i * 200 + 180, 1);
    const JerkyResult r = RunJerky(g.plane(), JerkyConfig{});
    EXPECT_FALSE(r.decided);
    EXPECT_FALSE(r.bad);
    EXPECT_EQ(r.maxRunStarts, 3);
}

TEST(Jerky, AnySizeAndWindowStaysInside)
{
    for (auto [w, h] : {std::pair{1, 1}, {3, 1}, {52, 3}, {53, 3}, {400, 2}, {2000, 128}}) {
        lstest::Grid g(w, h);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                g.at(r, c) = ((c / 3 + r) % 4) == 0;
        for (int half : {0, 1, 5, 1000}) {
            JerkyConfig config;
            config.halfWindow = half;
            (void)RunJerky(g.plane(), config);
        }
    }
}

} // namespace
