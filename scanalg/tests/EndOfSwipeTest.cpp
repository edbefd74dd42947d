// End of the swipe: rules, the character height, anchors and the band track.
#include "CellPicture.h"
#include "ScanProbe.h"
#include "ScanTestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using ovscan::ScanContext;
using ovscan::ScanProbe;

TEST(CharacterHeight, PeaksOfTheHeightHistogram)
{
    struct Case {
        const char* name;
        std::map<int, int> bins;
        int regions;
        int H;
    };
    const Case cases[] = {
        {"one peak", {{9, 2}, {10, 8}, {11, 3}}, 20, 10},
        {"small letters win over close capitals", {{12, 10}, {17, 14}}, 40, 12},
        {"small letters win when they hold most", {{12, 14}, {17, 10}}, 40, 12},
        {"a double height holding most wins over a small peak", {{12, 3}, {24, 14}}, 40, 24},
        {"a peak of half the double height or more wins", {{12, 9}, {24, 14}}, 40, 12},
        {"the small peak holding most wins", {{12, 14}, {24, 9}}, 40, 12},
        {"equal sums: the lower height", {{10, 6}, {11, 0}, {12, 6}}, 20, 10},
        {"nothing at all", {}, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int hist[65] = {};
        for (const auto& [h, n] : c.bins)
            hist[h] = n;
        EXPECT_EQ(ScanContext::heightFromHistogram(hist, 64, c.regions, nullptr), c.H);
    }
}

TEST(PersistentRows, ThresholdsOfSeventyAndNinetyPercent)
{
    auto ctx = scantest::makeContext();
    ScanProbe probe(*ctx);
    probe.fresh(100);
    // row: total
    const std::map<int, int> totals = {
        {10, 95}, {11, 80}, {12, 69}, // a rule, its blur, too faint
        {20, 91},                     // a rule alone
        {30, 90}, {31, 85},           // at 90 % exactly: not a rule, nor its neighbour
        {40, 80}, {41, 92},           // blur before the rule
        {50, 69},                     // below 70 %: never
    };
    for (const auto& [h, n] : totals)
        probe.setRowTotal(h, n);
    probe.persistentRows();
    const std::map<int, bool> expected = {{10, true}, {11, true}, {12, false}, {20, true},
                                          {30, false}, {31, false}, {40, true}, {41, true},
                                          {50, false}, {0, false}};
    for (const auto& [h, want] : expected)
        EXPECT_EQ(probe.persistent(h), want) << "row " << h;
    EXPECT_EQ(probe.warnings(), 0u) << "6 rules are fewer than 32 cells";
}

TEST(PersistentRows, MoreRulesThanCellsWarn)
{
    struct Case {
        int polarity;
        int32_t options;
        uint32_t warnings;
    };
    const Case cases[] = {
        {0, 0, 0x0002},
        {1, 0, 0x0002},
        {1, 0x04, 0x1FFE}, // automatic polarity chose inverted: the same test failed
        {0, 0x04, 0x0002},
    };
    for (const Case& c : cases) {
        auto ctx = scantest::makeContext();
        ScanProbe probe(*ctx);
        probe.fresh(100, c.options);
        probe.setPolarity(c.polarity);
        for (int h = 0; h < 33; ++h)
            probe.setRowTotal(h, 95);
        probe.persistentRows();
        EXPECT_EQ(probe.warnings(), c.warnings) << c.polarity << " " << c.options;
    }
}

TEST(PersistentRows, MostlyInkSwipeWithAutomaticPolarityFails)
{
    // A swipe of nothing but ink, automatic polarity: decided inverted,
    // every row persistent.
    scantest::WorkDir work;
    std::vector<uint8_t> swipe(400 * 16, 0x00);
    auto ctx = scantest::makeContext();
    auto r = scantest::runScan(*ctx, 1, 0x04, 0, swipe, 1 << 16, 1);
    EXPECT_EQ(ctx->polarity(), 1);
    EXPECT_TRUE(r.event & 0x10000) << std::hex << r.event;
    EXPECT_EQ((r.event - 1) & 0x1FFE, 0x1FFE) << std::hex << r.event;
    EXPECT_TRUE(r.image.empty());
}

struct Region {
    int first, last, top, bottom, kind;
};

ScanProbe withRegions(ScanContext& ctx, int lines, int H, const std::vector<Region>& regions)
{
    ScanProbe probe(ctx);
    probe.fresh(lines);
    probe.setH(H);
    for (const Region& r : regions)
        probe.addRegion(r.first, r.last, r.top, r.bottom, r.kind);
    return probe;
}

TEST(BandTrack, InterpolatesEvery32LinesAndExtrapolatesBothEnds)
{
    auto ctx = scantest::makeContext();
    // Centres 40 and 104; rows 20..30 and 24..34; H 10.
    auto probe = withRegions(*ctx, 200, 10, {{30, 50, 20, 30, 10}, {94, 114, 24, 34, 10}});
    ASSERT_TRUE(probe.buildAnchors());
    ASSERT_TRUE(probe.layTrack());
    struct Rec {
        int line, top, bottom, type;
    };
    const Rec expected[] = {
        {0, 70, 110, 10},    // extrapolated back from lines 40 and 72
        {40, 80, 120, 10},   // 4 x rows, centred, 4H tall
        {72, 88, 128, 10},   // halfway
        {104, 96, 136, 10},  // the last anchor
        {200, 120, 160, 10}, // extrapolated on to the line count
    };
    ASSERT_EQ(ctx->trackCount(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ctx->track(i).line, expected[i].line);
        EXPECT_EQ(ctx->track(i).top, expected[i].top);
        EXPECT_EQ(ctx->track(i).bottom, expected[i].bottom);
        EXPECT_EQ(ctx->track(i).type, expected[i].type);
    }
}

TEST(BandTrack, LettersReachingBeyondBothEdgesOfTheBandAreNoAnchors)
{
    // Letters 30 lines long, 10 lines apart, H 10: small letters (x) on the
    // band rows 20..30, one reaching 6 rows beyond one edge (l, aligned with
    // the other: an anchor) and letters reaching 5 and 6 rows beyond both
    // edges (b, as a head and a tail do in some scripts), three of them, so
    // that their height comes back often enough to count as a letter height.
    struct Case {
        const char* name;
        const char* letters;
    };
    const Case cases[] = {
        {"between small letters", "xbxbxlxbx"},
        {"first in the line", "bxxlxbxbx"},
        {"last in the line", "xbxlxbxxb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = scantest::makeContext();
        ScanProbe probe(*ctx);
        probe.fresh(600);
        std::map<int, int> heights;
        const std::string letters = c.letters;
        for (size_t i = 0; i < letters.size(); ++i) {
            const int first = 100 + 40 * static_cast<int>(i);
            const int top = letters[i] == 'b' ? 15 : 20;
            const int bottom = letters[i] == 'x' ? 30 : 36;
            probe.addRegion(first, first + 30, top, bottom, 1);
            ++heights[bottom - top];
        }
        for (const auto& [h, n] : heights)
            probe.setHeightHist(h, n);
        ASSERT_TRUE(probe.evaluate());
        ASSERT_EQ(ctx->charHeight(), 10);
        for (size_t i = 0; i < letters.size(); ++i) {
            const int kind = ctx->region(static_cast<int>(i)).kind;
            SCOPED_TRACE(i);
            if (letters[i] == 'b')
                EXPECT_LT(kind, 8) << "anchored on an edge it does not share with the band";
            else
                EXPECT_GE(kind, 8);
        }
        ASSERT_GT(ctx->trackCount(), 2);
        for (int i = 0; i < ctx->trackCount(); ++i) {
            if (ctx->track(i).type == 0)
                continue;
            SCOPED_TRACE(ctx->track(i).line);
            EXPECT_EQ(ctx->track(i).top, 80);
            EXPECT_EQ(ctx->track(i).bottom, 120);
        }
    }
}

TEST(RegionClasses, TheDotOfTheLetterThatFoundTheBandIsDrawn)
{
    // Six letters on rows 20..33; the third finds the band, and a dot above
    // one of them (rows 38..41, as on an "i") stops in the same line as its
    // letter. On the third letter it is judged against the band just found;
    // it is drawn like the dot of any later letter: the line image holds ink
    // in rows where the letters alone leave none.
    scantest::WorkDir work;
    auto inkRows = [](int dotOn) {
        scantest::CellPicture pic(260);
        for (int b = 0; b < 6; ++b)
            pic.block(10, 16, 60 + 20 * b, 68 + 20 * b);
        if (dotOn >= 0)
            pic.block(19, 20, 61 + 20 * dotOn, 68 + 20 * dotOn);
        auto ctx = scantest::makeContext();
        const auto r = scantest::runScan(*ctx, 0, 0, 0, pic.bytes(), 1 << 20);
        std::vector<bool> rows(static_cast<size_t>(std::max(r.height, 0)), false);
        const size_t rowBytes = static_cast<size_t>(r.width / 8);
        for (size_t y = 0; y < rows.size(); ++y)
            for (size_t b = 0; b < rowBytes; ++b)
                rows[y] = rows[y] || r.image.at(y * rowBytes + b) != 0;
        return rows;
    };
    const auto letters = inkRows(-1);
    ASSERT_FALSE(letters.empty());
    const int cases[] = {2, 4}; // the letter that found the band, a later one
    for (int dotOn : cases) {
        SCOPED_TRACE(dotOn);
        const auto withDot = inkRows(dotOn);
        ASSERT_EQ(withDot.size(), letters.size());
        int dotRows = 0;
        for (size_t y = 0; y < letters.size(); ++y)
            dotRows += withDot[y] && !letters[y] ? 1 : 0;
        EXPECT_GE(dotRows, 2);
    }
}

TEST(BandTrack, PlaceholdersBeforeTheFirstAnchorAndClampedEnds)
{
    auto ctx = scantest::makeContext();
    // First centre at line 100: lines 4, 36, 68 hold placeholders; the
    // steep track leaves the sensor at both ends and is clamped.
    auto probe = withRegions(*ctx, 300, 8, {{90, 110, 2, 10, 10}, {122, 142, 40, 48, 10}});
    ASSERT_TRUE(probe.buildAnchors());
    ASSERT_TRUE(probe.layTrack());
    ASSERT_EQ(ctx->trackCount(), 6);
    EXPECT_EQ(ctx->track(0).line, 0);
    EXPECT_EQ(ctx->track(0).top, 0) << "clamped";
    EXPECT_EQ(ctx->track(0).bottom, 32);
    EXPECT_EQ(ctx->track(1).type, 0);
    EXPECT_EQ(ctx->track(2).type, 0);
    EXPECT_EQ(ctx->track(3).line, 100);
    EXPECT_EQ(ctx->track(4).line, 132);
    EXPECT_EQ(ctx->track(5).line, 300);
    EXPECT_EQ(ctx->track(5).top, 252) << "clamped to 8 x cells - 4";
    EXPECT_EQ(ctx->track(5).bottom, 284);
}

TEST(BandTrack, UnsortedAndEqualAnchorsNeverDivideByZero)
{
    auto ctx = scantest::makeContext();
    // Records in the order regions stopped: centres 104, 40, 40, 72.
    auto probe = withRegions(*ctx, 150, 10,
                             {{94, 114, 24, 34, 10}, {35, 45, 20, 30, 10}, {30, 50, 22, 32, 10},
                              {62, 82, 22, 32, 10}});
    ASSERT_TRUE(probe.buildAnchors());
    ASSERT_EQ(probe.anchorCount(), 4);
    for (int i = 1; i < 4; ++i)
        EXPECT_LE(probe.anchor(i - 1).line, probe.anchor(i).line);
    ASSERT_TRUE(probe.layTrack());
    // Line 40 interpolates from the later of the two anchors at line 40
    // (rows 22..32) toward line 72 (rows 22..32): a flat band.
    EXPECT_EQ(ctx->track(1).line, 40);
    EXPECT_EQ(ctx->track(1).top, 88);
    EXPECT_EQ(ctx->track(1).bottom, 128);
}

TEST(BandTrack, OneValidRecordFailsTheTrack)
{
    struct Case {
        const char* name;
        std::vector<Region> regions;
    };
    const Case cases[] = {
        {"one anchor", {{30, 50, 20, 30, 10}}},
        {"anchors on one line", {{30, 50, 20, 30, 10}, {35, 45, 22, 32, 10}}},
        {"no anchor region", {{30, 50, 20, 30, 1}, {60, 70, 20, 30, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = scantest::makeContext();
        auto probe = withRegions(*ctx, 200, 10, c.regions);
        EXPECT_FALSE(probe.buildAnchors() && probe.layTrack());
        EXPECT_EQ(ctx->trackCount(), 0);
    }
}

TEST(EndOfSwipeWarnings, AnchorsRegionsAndStrokesOverflow)
{
    struct Case {
        const char* name;
        int regions;
        int strokes;
    };
    const Case cases[] = {
        {"480 region records", 480, 0},
        {"a full stroke table", 10, 500},
        {"200 anchor regions", 200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = scantest::makeContext();
        ScanProbe probe(*ctx);
        probe.fresh(16000);
        probe.setH(10);
        for (int i = 0; i < c.regions; ++i)
            probe.addRegion(50 + 40 * i, 70 + 40 * i, 20, 30, 10);
        for (int i = 0; i < c.strokes; ++i)
            probe.addStroke(100 + i, 110 + i, 18, 20, 30, 30, 0);
        probe.setHeightHist(10, c.regions);
        if (c.regions >= 480 || c.strokes >= 500) {
            EXPECT_FALSE(probe.evaluate());
        } else {
            EXPECT_FALSE(probe.buildAnchors());
        }
        EXPECT_EQ(probe.warnings() & 0x0400, 0x0400u);
        EXPECT_EQ(ctx->trackCount(), 0);
    }
}

TEST(EndOfSwipeWarnings, LowHeightAndRegionsOffTheBand)
{
    {
        auto ctx = scantest::makeContext();
        ScanProbe probe(*ctx);
        probe.fresh(300);
        probe.setHeightHist(4, 3);
        probe.addRegion(40, 60, 30, 34, 1);
        probe.addRegion(80, 100, 30, 34, 1);
        probe.addRegion(120, 140, 30, 34, 1);
        probe.evaluate();
        EXPECT_EQ(ctx->charHeight(), 4);
        EXPECT_EQ(probe.warnings() & 0x0800, 0x0800u);
    }
    {
        // One anchor, then more records after the band start that fit no band.
        auto ctx = scantest::makeContext();
        auto probe = withRegions(*ctx, 400, 10,
                                 {{30, 50, 20, 30, 10}, {60, 80, 20, 30, 10}, {90, 110, 20, 40, 1},
                                  {120, 140, 20, 40, 5}, {150, 170, 20, 40, 6}});
        ASSERT_TRUE(probe.buildAnchors());
        EXPECT_EQ(probe.warnings() & 0x0100, 0x0100u);
    }
}

TEST(EndOfSwipe, OnlyPaperOrOnlyInkFailsWithoutATrack)
{
    scantest::WorkDir work;
    struct Case {
        const char* name;
        uint8_t byte;
        int32_t options;
    };
    const Case cases[] = {
        {"paper, pen polarity", 0xFF, 14},
        {"ink, pen polarity", 0x00, 10},
        {"paper, straight", 0x00, 0},
        {"ink, straight", 0xFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> swipe = c.options == 14 ? scantest::paperLines(2000)
                                                     : std::vector<uint8_t>(2000 * 16, c.byte);
        auto ctx = scantest::makeContext();
        auto r = scantest::runScan(*ctx, c.options == 10 ? 5 : 1, c.options, 0, swipe, 1 << 20);
        EXPECT_GE(r.event, 0x10001);
        EXPECT_EQ(ctx->trackCount(), 0);
        EXPECT_TRUE(r.image.empty());
        EXPECT_FALSE(std::filesystem::exists(work.tmp() / "loi.bmp"));
    }
}

} // namespace
