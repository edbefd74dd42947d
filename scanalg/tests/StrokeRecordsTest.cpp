// Row runs and the stroke records built from groups of similar runs.
#include "CellPicture.h"

#include <gtest/gtest.h>

namespace {

using scantest::CellPicture;

TEST(StrokeRecords, UprightStrokeGivesOneRecordOfThreeRuns)
{
    CellPicture pic(40);
    pic.block(10, 14, 20, 26); // rows 20..29, 6 lines
    auto ctx = pic.pass1();
    ASSERT_EQ(ctx->strokeCount(), 1);
    const auto& s = ctx->stroke(0);
    // The measure is three runs of 6 lines, 3 * 6 = 18, and rowTotal(20) shows the 6 of one run.
    EXPECT_EQ(s.measure, 18);
    EXPECT_EQ(s.startLine, 20);
    EXPECT_EQ(s.endLine, 26);
    EXPECT_EQ(s.top, 20);
    EXPECT_EQ(s.bottom, 29);
    EXPECT_EQ(s.flags, 0x04) << "no band known yet";
    EXPECT_EQ(ctx->rowTotal(20), 6);
}

TEST(StrokeRecords, SmallGroupsNeedATripleLargeOnesMayUseADip)
{
    struct Case {
        const char* name;
        std::vector<int> lengths; // run length per row, all ending at line 40
        int records;
        int measure;
    };
    // The measures follow the expected values: three rows of 7 give 3 * 7 = 21, and the dip case
    // gives 3 * 8 = 24 from its dip of 8.
    const Case cases[] = {
        {"four dissimilar rows", {30, 20, 9, 20}, 0, 0},
        {"five rows with a dip", {30, 20, 8, 20, 30}, 1, 24},
        {"three similar rows", {7, 7, 7}, 1, 21},
        {"dip of 5 is too narrow", {30, 20, 5, 20, 30}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CellPicture pic(60);
        for (size_t k = 0; k < c.lengths.size(); ++k)
            pic.rowInk(20 + static_cast<int>(k), 40 - c.lengths[k], 40);
        auto ctx = pic.pass1();
        ASSERT_EQ(ctx->strokeCount(), c.records);
        if (c.records) {
            EXPECT_EQ(ctx->stroke(0).measure, c.measure);
        }
    }
}

TEST(StrokeRecords, ShorterRunsInsideAGroupMarkThinOrNarrowStrokes)
{
    struct Case {
        const char* name;
        std::vector<int> lengths;
        int measure;
        int thin;
        int top, bottom;
    };
    // thin measures 3 * 40 = 120 with flag 0x10 set; waist measures 3 * 6 = 18 with that flag
    // clear.
    const Case cases[] = {
        // Two runs clearly shorter, but not a quarter below the triple: thin.
        {"thin", {40, 40, 40, 30, 30, 40, 40, 40}, 120, 0x10, 20, 27},
        // A waist well below three quarters measures the stroke instead.
        {"waist", {10, 10, 10, 6, 6, 10, 10, 10}, 18, 0, 22, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CellPicture pic(60);
        for (size_t k = 0; k < c.lengths.size(); ++k)
            pic.rowInk(20 + static_cast<int>(k), 50 - c.lengths[k], 50);
        auto ctx = pic.pass1();
        ASSERT_EQ(ctx->strokeCount(), 1);
        EXPECT_EQ(ctx->stroke(0).measure, c.measure);
        EXPECT_EQ(ctx->stroke(0).flags & 0x10, c.thin);
        EXPECT_EQ(ctx->stroke(0).top, c.top);
        EXPECT_EQ(ctx->stroke(0).bottom, c.bottom);
    }
}

TEST(StrokeRecords, RunsUnderWayAtTheStartNeverFinish)
{
    CellPicture pic(40);
    pic.block(10, 14, 0, 6); // already inked at line 0
    auto ctx = pic.pass1();
    EXPECT_EQ(ctx->strokeCount(), 0);
}

TEST(StrokeRecords, RunGoingAtTheEndFinishesOnTheBlankLine)
{
    scantest::WorkDir work;
    CellPicture pic(30);
    pic.block(10, 14, 24, 30);
    auto ctx = scantest::makeContext();
    scantest::runScan(*ctx, 0, 0, 0, pic.bytes(), 1 << 16);
    ASSERT_EQ(ctx->strokeCount(), 1);
    EXPECT_EQ(ctx->stroke(0).endLine, 30);
    EXPECT_EQ(ctx->stroke(0).measure, 18);
}

TEST(StrokeRecords, FullTableTakesNoNewRecords)
{
    CellPicture pic(600 * 8 + 10);
    for (int k = 0; k < 600; ++k)
        pic.block(10, 14, 8 * k + 2, 8 * k + 6);
    auto ctx = pic.pass1();
    EXPECT_EQ(ctx->strokeCount(), 500);
}

} // namespace
