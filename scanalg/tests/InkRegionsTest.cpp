// Labelling of ink regions, the running text band and the per-line counters.
#include "CellPicture.h"

#include <gtest/gtest.h>

namespace {

using scantest::CellPicture;

TEST(InkRegions, ConnectedInkBecomesOneRegionWithItsExtent)
{
    struct Case {
        const char* name;
        void (*draw)(CellPicture&);
        int regions;
        int first, last, top, bottom;
    };
    const Case cases[] = {
        {"vertical bar", [](CellPicture& p) { p.block(8, 12, 5, 25); }, 1, 5, 24, 16, 25},
        {"two bars meeting later",
         [](CellPicture& p) {
             p.block(5, 5, 2, 12);
             p.block(10, 10, 4, 12);
             p.block(5, 10, 12, 15);
         },
         1, 2, 14, 10, 21},
        {"three prongs joined at the bottom row",
         [](CellPicture& p) {
             p.block(4, 4, 0, 10);
             p.block(8, 8, 0, 10);
             p.block(12, 12, 0, 10);
             p.block(4, 12, 10, 11);
         },
         1, 0, 10, 8, 25},
        {"diagonal through up-left", [](CellPicture& p) {
             p.cell(3, 5, 0xF0);
             p.cell(4, 6, 0x0F);
             p.cell(5, 6, 0x0F);
         },
         1, 3, 5, 11, 12},
        {"diagonal through up-right", [](CellPicture& p) {
             p.cell(3, 6, 0x0F);
             p.cell(4, 5, 0xF0);
             p.cell(5, 5, 0xF0);
         },
         1, 3, 5, 11, 12},
        {"halves that do not touch", [](CellPicture& p) {
             p.cell(3, 5, 0x0F);
             p.cell(4, 6, 0x0F);
         },
         2, 3, 3, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CellPicture pic(40);
        c.draw(pic);
        auto ctx = pic.pass1();
        ASSERT_EQ(ctx->regionCount(), c.regions);
        const auto& r = ctx->region(0);
        EXPECT_EQ(r.first, c.first);
        EXPECT_EQ(r.last, c.last);
        EXPECT_EQ(r.top, c.top);
        EXPECT_EQ(r.bottom, c.bottom);
        EXPECT_EQ(r.centreLine, (c.first + c.last) / 2);
    }
}

TEST(InkRegions, UpperRightNeighbourIsSeenOnlyBelowCell25)
{
    // 16-byte lines: a nibble 3 is the first half of a cell, 0xC the second
    // (two pixels each: a single pixel alone would be a speck).
    for (int cell : {20, 27}) {
        SCOPED_TRACE(cell);
        std::vector<uint8_t> data(16 * 20, 0);
        auto put = [&](int line, int i, int nibble) {
            uint8_t& b = data[static_cast<size_t>(line) * 16 + static_cast<size_t>(i / 2)];
            b = static_cast<uint8_t>(b | ((i % 2) ? nibble << 4 : nibble));
        };
        put(3, cell + 1, 3);
        put(4, cell, 0xC);
        auto ctx = scantest::makeContext();
        ctx->initAlg(1, 0, 0, 0, nullptr);
        ctx->dataScanned(data.data(), static_cast<int32_t>(data.size()), 0, 0);
        ctx->beginPass1();
        for (int l = 0; l < 20; ++l)
            ctx->pass1Line(l);
        EXPECT_EQ(ctx->regionCount(), cell < 25 ? 1 : 2);
    }
}

TEST(InkRegions, MoreThanSixteenOpenRegionsReuseTheLastSlot)
{
    CellPicture pic(10);
    for (int i = 0; i < 26; ++i)
        pic.cell(2, i, 0x0F); // 26 separate one-row regions in one line
    auto ctx = pic.pass1();
    ASSERT_EQ(ctx->regionCount(), 16);
    // Slot 15 holds the last region that took it.
    bool lastSeen = false;
    for (int j = 0; j < 16; ++j)
        if (ctx->region(j).top == 50)
            lastSeen = true;
    EXPECT_TRUE(lastSeen);
}

TEST(InkRegions, BandNeedsThreeAgreeingHeightsAwayFromTheEdges)
{
    struct Case {
        const char* name;
        int blobs;
        int i0, i1; // cells of each blob
        bool found;
    };
    const Case cases[] = {
        {"three of height 13", 3, 10, 16, true},
        {"two are not enough", 2, 10, 16, false},
        {"touching the top rows", 4, 1, 7, false},
        {"touching the bottom rows", 4, 18, 25, false},
        {"too low to count", 4, 12, 15, false}, // height 7
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CellPicture pic(20 * c.blobs + 10);
        for (int b = 0; b < c.blobs; ++b)
            pic.block(c.i0, c.i1, 5 + 20 * b, 13 + 20 * b);
        auto ctx = pic.pass1();
        EXPECT_EQ(ctx->bandFound(), c.found);
        if (c.found) {
            EXPECT_EQ(ctx->charHeight(), 2 * (c.i1 - c.i0) + 1);
            EXPECT_EQ(ctx->bandTop(), 2 * c.i0);
            EXPECT_EQ(ctx->bandBottom(), 2 * c.i1 + 1);
            EXPECT_EQ(ctx->bandStart(), c.blobs - 1);
        }
    }
}

TEST(InkRegions, AfterTheBandRegionsAreJudgedAgainstIt)
{
    // Three letters set the band (rows 20..33), then: a letter of band
    // height, a small mark below the band, and a region far above it.
    CellPicture pic(200);
    for (int b = 0; b < 3; ++b)
        pic.block(10, 16, 5 + 20 * b, 13 + 20 * b);
    pic.block(10, 16, 70, 80);   // band letter: kind 10
    pic.block(17, 17, 90, 94);   // rows 34..35 just below: kind 0
    pic.block(1, 3, 110, 120);   // rows 2..7, off the band: not recorded
    pic.block(10, 12, 130, 140); // rows 20..25, short, inside: class 3, kind 10? height 5 < H/4? no
    auto ctx = pic.pass1();
    ASSERT_TRUE(ctx->bandFound());
    std::vector<int> kinds;
    for (int j = 3; j < ctx->regionCount(); ++j)
        kinds.push_back(ctx->region(j).kind);
    // The off-band region is class 1 and never recorded.
    EXPECT_EQ(kinds, (std::vector<int>{10, 0, 10}));
    EXPECT_GT(ctx->heightHist(13), 3) << "kind-10 records count in the histogram";
}

TEST(InkRegions, StallCounterCountsUnchangedLinesAndSeesAStallOnAStroke)
{
    CellPicture pic(200);
    for (int b = 0; b < 3; ++b)
        pic.block(10, 16, 5 + 20 * b, 13 + 20 * b);
    // The pen stands still on a stroke of rows 20..29 for 30 lines.
    pic.block(10, 14, 80, 110);
    pic.block(10, 16, 110, 112);
    auto ctx = pic.pass1();
    EXPECT_EQ(ctx->unchanged(79), 26);   // paper since line 53
    EXPECT_EQ(ctx->unchanged(80), 0);    // changed, nothing counted before
    EXPECT_EQ(ctx->unchanged(100), 20);
    EXPECT_EQ(ctx->unchanged(109), 29);
    // Rows 20..29 closed by empty row 30 inside the band 20..33: a hard stop.
    EXPECT_EQ(ctx->unchanged(110), -1);
    EXPECT_EQ(ctx->unchanged(111), 1);
    EXPECT_EQ(ctx->unchanged(112), 0);   // paper again after only 2 lines
}

TEST(InkRegions, LinesOfFiveSegmentsFillTheSpeedHistograms)
{
    CellPicture pic(10);
    // Segments of 2, 3, 4, 5 and 1 half-cells, separated by paper.
    const int widths[5] = {2, 3, 4, 5, 1};
    int h = 6;
    for (int k = 0; k < 5; ++k) {
        pic.rowInk(h, 3, 4);
        for (int j = 0; j < widths[k]; ++j)
            pic.rowInk(h + j, 3, 4);
        h += widths[k] + 2;
    }
    // A sixth segment disqualifies a line.
    for (int k = 0; k < 6; ++k)
        pic.rowInk(6 + 4 * k, 5, 6);
    auto ctx = pic.pass1();
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(ctx->speedHist(k, widths[k]), 1) << k;
        EXPECT_EQ(ctx->speedHist(k, 1) + ctx->speedHist(k, 2) + ctx->speedHist(k, 3) +
                      ctx->speedHist(k, 4) + ctx->speedHist(k, 5),
                  1)
            << k;
    }
}

TEST(InkRegions, ThicknessHistogramCountsClosedRunsAcrossTheBand)
{
    CellPicture pic(100);
    for (int b = 0; b < 3; ++b)
        pic.block(10, 16, 5 + 20 * b, 13 + 20 * b); // band rows 20..33
    // Lines 70..79: runs of 3 rows (22..24) and 2 rows (28..29).
    for (int h : {22, 23, 24, 28, 29})
        pic.rowInk(h, 70, 80);
    auto ctx = pic.pass1();
    EXPECT_EQ(ctx->thicknessHist(3), 10);
    EXPECT_EQ(ctx->thicknessHist(2), 10);
}

TEST(InkRegions, FullRecordTableDropsFurtherRegions)
{
    CellPicture pic(1400);
    for (int k = 0; k < 600; ++k)
        pic.cell(2 * k + 1, 8 + (k % 5), 0xFF);
    auto ctx = pic.pass1();
    EXPECT_EQ(ctx->regionCount(), 500);
}

} // namespace
