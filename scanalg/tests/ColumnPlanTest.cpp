// The column plan: strokes, stalls and the accumulator that keeps or drops
// each sensor line.
#include "ScanProbe.h"
#include "ScanTestUtil.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using ovscan::ScanProbe;

TEST(ColumnPlan, StepFollowsStrokesAndRestarts)
{
    struct Case {
        const char* name;
        int strokeMeasure; // 0: no strokes
        int from, to;      // stretch to look at
        int every;         // one kept line in this many
    };
    const Case cases[] = {
        {"no strokes: 10E from the hard restart at line 0", 0, 1, 600, 10},
        {"strokes of measure 18, E 6", 18, 100, 400, 3},
        {"strokes of measure 30, E 6", 30, 100, 400, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = scantest::makeContext();
        ScanProbe probe(*ctx);
        probe.fresh(600);
        probe.setE(6);
        probe.setWindow(-2, 600);
        probe.mark(0, 2, 60);
        if (c.strokeMeasure)
            for (int l = 100; l <= 400; l += 30)
                probe.mark(l, 0, c.strokeMeasure);
        probe.columnPlan();
        auto kept = probe.kept(c.from, c.to);
        ASSERT_GE(kept.size(), 2u);
        for (size_t i = 1; i < kept.size(); ++i)
            EXPECT_EQ(kept[i] - kept[i - 1], c.every) << "at line " << kept[i];
        EXPECT_EQ(ctx->columns(), static_cast<int>(probe.kept(0, 600).size()));
        // Dropped lines carry -1 - columns so far, kept ones their column + 1.
        int columns = 0;
        for (int l = 0; l < 600; ++l) {
            const int v = ctx->columnValue(l);
            if (v > 0) {
                EXPECT_EQ(v, columns + 1);
                ++columns;
            } else {
                EXPECT_EQ(v, -1 - columns);
            }
        }
        EXPECT_EQ(probe.warnings() & 0x0008, 0u) << "line 0's restart is no stall";
    }
}

TEST(ColumnPlan, AfterTheStartOfTheSwipeTheLinesRunAtTheFirstStrokesStep)
{
    // The first letter's strokes measure 30 with E 6, so its lines are kept
    // one in five, as those of the next letters, whatever restart the swipe
    // starts with:
    // - small print: the blanked lines every swipe starts with end in a soft
    //   restart (line 50, a still picture of 49 lines that began with the
    //   swipe). At the quarter stall width (Ws / 4 = 15) its lines were kept
    //   one in two or three: the first letter twice as wide as the rest.
    // - large print, where 49 lines are no stall: only line 0's hard
    //   restart. A step running down from the stall width (60) to the first
    //   stroke kept the lines before that stroke one in seven to ten: what
    //   comes before the first upright stroke (the full stop a turned swipe
    //   starts with, its round last letter) squeezed to half its width.
    struct Case {
        const char* name;
        bool softRestart;
    };
    const Case cases[] = {
        {"soft restart after the blanked lines", true},
        {"line 0's hard restart only", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = scantest::makeContext();
        ScanProbe probe(*ctx);
        probe.fresh(600);
        probe.setE(6);
        probe.setWindow(-2, 600);
        probe.mark(0, 2, 60);
        if (c.softRestart)
            probe.mark(50, 1, 49);
        for (int l = 155; l <= 395; l += 30)
            probe.mark(l, 0, 30);
        probe.columnPlan();
        if (c.softRestart) {
            EXPECT_GT(ctx->columnValue(50), 0) << "the restart line is kept";
        }
        for (const auto& [from, to] : {std::pair{52, 155}, std::pair{160, 395}}) {
            SCOPED_TRACE(from);
            const auto kept = probe.kept(from, to);
            ASSERT_GE(kept.size(), 2u);
            for (size_t i = 1; i < kept.size(); ++i)
                EXPECT_EQ(kept[i] - kept[i - 1], 5) << "at line " << kept[i];
        }
    }
}

TEST(ColumnPlan, OnlyLinesInsideTheWindowCount)
{
    auto ctx = scantest::makeContext();
    ScanProbe probe(*ctx);
    probe.fresh(600);
    probe.setE(6);
    probe.setWindow(99, 300);
    probe.mark(0, 2, 60);
    for (int l = 100; l <= 400; l += 30)
        probe.mark(l, 0, 18);
    probe.columnPlan();
    EXPECT_EQ(ctx->columns(), static_cast<int>(probe.kept(99, 301).size()));
}

TEST(ColumnPlan, PauseInsideAWordRestartsTheAccumulator)
{
    struct Case {
        const char* name;
        int restartValue; // unchanged-lines value of the line after the pause
        int mark;
        bool hardWarning;
    };
    const Case cases[] = {
        {"pause on a thin stroke: soft restart", 0, 1, false},
        {"pause resting on a stroke: hard restart", -1, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = scantest::makeContext();
        ScanProbe probe(*ctx);
        probe.fresh(400);
        probe.setE(6);
        probe.setWindow(-2, 400);
        probe.addRegion(10, 390, 20, 30, 10);
        // 60 unchanged lines (more than 3E) before line 250: the pen stood
        // on ink (the same line over and over).
        for (int l = 190; l < 250; ++l) {
            probe.setUnchanged(l, l - 189);
            probe.fillLine(l, 0x0F);
        }
        probe.setUnchanged(250, c.restartValue);
        for (int l = 100; l <= 190; l += 30)
            probe.mark(l, 0, 18);
        for (int l = 280; l <= 370; l += 30)
            probe.mark(l, 0, 18);
        probe.stalls();
        EXPECT_EQ(ctx->lineMark(250), c.mark);
        EXPECT_EQ(ctx->columnValue(250), 60) << "the stall's length";
        probe.columnPlan();
        EXPECT_GT(ctx->columnValue(250), 0) << "the line after the pause is kept";
        // The still picture is not repeated: a line or two of the stall at most.
        EXPECT_LE(probe.kept(191, 250).size(), c.mark == 1 ? 3u : 1u);
        EXPECT_EQ((probe.warnings() & 0x0008) != 0, c.hardWarning);
        // Strokes after the pause are planned as before it.
        auto after = probe.kept(290, 370);
        ASSERT_GE(after.size(), 2u);
        EXPECT_EQ(after[1] - after[0], 3);
    }
}

TEST(StrokeSelection, ASlantedStrokeBesideAnUprightOneDoesNotSetTheSpeed)
{
    // A letter like "k": an upright stem (lines 100..115, measure 45) and a
    // leg that crosses the rows (lines 118..173, measure 62: a run along a
    // slanted stroke is longer than across it). Then a blank of 50 lines and
    // a letter of two stems of measure 42 and 45. E is 14. Taken as the speed,
    // the leg's 62 squeezed the blank after the letter by a quarter (a word
    // space read as none); a letter of slanted strokes only ("v") still
    // measures the speed with them.
    struct Case {
        const char* name;
        bool stem;       // the first letter has its upright stem
        bool legAccepted;
        size_t minGapColumns;
    };
    const Case cases[] = {
        {"stem and leg: the stem measures", true, false, 15},
        {"slanted strokes only: the leg measures", false, true, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = scantest::makeContext();
        ScanProbe probe(*ctx);
        probe.fresh(600);
        probe.setE(14);
        probe.setWindow(-2, 600);
        probe.mark(0, 2, 60);
        probe.addRegion(90, 180, 20, 42, 10);
        probe.addRegion(230, 330, 26, 42, 10);
        if (c.stem)
            probe.addStrokeOf(0, 100, 115, 45, 20, 35, 35, 0);
        const int leg = probe.addStrokeOf(0, 118, 173, 62, 20, 31, 20, 0);
        probe.addStrokeOf(1, 231, 246, 42, 26, 42, 42, 0);
        probe.addStrokeOf(1, 284, 299, 45, 26, 42, 42, 0);
        probe.acceptStrokes();
        EXPECT_EQ(ctx->stroke(leg).flags >= 100, c.legAccepted);
        probe.columnPlan();
        EXPECT_GE(probe.kept(180, 230).size(), c.minGapColumns) << "the blank after the letter";
    }
}

TEST(StrokeSelection, ASlantedStrokeDoesNotDropTheUprightStrokeOfItsLetter)
{
    // A letter with a stem of measure 51, a short stroke of 33 that ends its
    // next letter (the middle bar of an "ε"), then a letter of an upright
    // stroke and a stroke that crosses the rows (a turned "ν": 51 and 64),
    // a blank of 80 lines and two letters with stems of 51. E is 13. The
    // short stroke is taken first and the upright one waits; the slanted
    // one, heavier than the short stroke, was taken at once and the upright
    // one dropped, so that the letter and the blank after it ran at the
    // slanted stroke's 64 (in the generated line, the word space after it a
    // fifth narrower and read as none). Beside a heavy diagonal, a hairline
    // upright stroke (a serif "N": 30 and 87) is not preferred.
    struct Case {
        const char* name;
        int upright;
        int slanted;
        bool uprightAccepted;
    };
    const Case cases[] = {
        {"upright stroke and its slanted one", 51, 64, true},
        {"hairline beside a heavy diagonal", 30, 87, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = scantest::makeContext();
        ScanProbe probe(*ctx);
        probe.fresh(800);
        probe.setH(12);
        probe.setE(13);
        probe.setWindow(-2, 800);
        probe.mark(0, 2, 130);
        probe.addRegion(100, 170, 26, 38, 10);
        probe.addStroke(120, 137, 51, 27, 36, 36, 0);
        probe.addRegion(180, 250, 26, 38, 10);
        probe.addStroke(238, 249, 33, 28, 30, 29, 0x08);
        probe.addRegion(280, 370, 26, 38, 10);
        const int upright = 2;
        probe.addStroke(280, 306, c.upright, 26, 31, 26, 0);
        const int slanted = 3;
        probe.addStroke(315, 371, c.slanted, 26, 38, 27, 0);
        probe.addRegion(450, 540, 26, 38, 10);
        probe.addStroke(460, 477, 51, 27, 36, 36, 0);
        probe.addRegion(560, 650, 26, 38, 10);
        probe.addStroke(570, 587, 51, 27, 36, 36, 0);
        const int regionOf[] = {0, 1, 2, 2, 3, 4};
        for (int s = 0; s < 6; ++s)
            probe.setStrokeRegion(s, regionOf[s]);
        probe.acceptStrokes();
        EXPECT_EQ(ctx->stroke(upright).flags >= 100, c.uprightAccepted);
        EXPECT_EQ(ctx->lineMark(ctx->stroke(upright).endLine) == 0, c.uprightAccepted)
            << "only an accepted stroke marks its end line with its step";
        if (c.uprightAccepted)
            EXPECT_EQ(ctx->columnValue(ctx->stroke(upright).endLine), c.upright);
        else
            EXPECT_GE(ctx->stroke(slanted).flags, 100) << "the diagonal measures";
    }
}

TEST(ColumnPlan, AFlatStrokePassedAtFiveLinesPerPixelIsNoStall)
{
    // Strokes of measure 60 with E 12 (five lines per column) every 40
    // lines; between lines 240 and 290 the picture stays the same: the
    // base bar of a "д" between its feet (49 lines, more than 3E) or a pen
    // that stood still on it (150 lines). The bar is planned at the strokes'
    // step, as wide as its neighbours; it used to become a hard restart
    // whose step of 10E squeezed the letters after it. The stroke nearest
    // to the bar sets its bound, on either side: a thin stroke (measure 24)
    // 41 lines before it, where the wide ones start 20 lines after it (the
    // stem of the letter before a wide "e" in a turned swipe), made the bar
    // a stall. A still picture of paper is no stall at all: the pause pass
    // judges blanks against the line's own word spaces.
    struct Case {
        const char* name;
        int still;   // unchanged lines before the line that changes
        bool strokesBefore; // else the bar is in the swipe's first letter
        bool thinBefore;    // the last stroke before the bar is thin
        bool paper;         // the still lines show no ink
        bool restart;
    };
    const Case cases[] = {
        {"a flat bar of 49 lines", 49, true, false, false, false},
        {"a flat bar of the first letter", 49, false, false, false, false},
        {"a flat bar after a thin stroke", 49, true, true, false, false},
        {"a blank of 49 lines after a thin stroke", 49, true, true, true, false},
        {"a pause of 150 lines", 150, true, false, false, true},
        {"a pause of 150 lines after a thin stroke", 150, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = scantest::makeContext();
        ScanProbe probe(*ctx);
        probe.fresh(800);
        probe.setE(12);
        probe.setWindow(-2, 800);
        probe.addRegion(60, 760, 20, 42, 10);
        const int changed = 290 + c.still - 49;
        // Pen data: a set bit is paper; the still lines show ink.
        probe.setPolarity(1);
        for (int l = 0; l < 800; ++l)
            probe.fillLine(l, 0xFF);
        for (int l = changed - c.still; l < changed; ++l) {
            probe.setUnchanged(l, l - (changed - c.still) + 1);
            probe.fillLine(l, c.paper ? 0xFF : 0xF0);
        }
        probe.setUnchanged(changed, -1);
        const int lastBefore = changed - c.still - (c.thinBefore ? 41 : 1);
        for (int l = 120; c.strokesBefore && l <= lastBefore; l += 40)
            probe.mark(l, 0, c.thinBefore && l + 40 > lastBefore ? 24 : 60);
        for (int l = changed + 20; l < 760; l += 40)
            probe.mark(l, 0, 60);
        probe.stalls();
        EXPECT_EQ(ctx->lineMark(changed) == 1 || ctx->lineMark(changed) == 2, c.restart);
        probe.columnPlan();
        EXPECT_EQ((probe.warnings() & 0x0008) != 0, c.restart);
        if (!c.restart && c.strokesBefore && !c.thinBefore) {
            const auto bar = probe.kept(changed - c.still, changed);
            EXPECT_NEAR(static_cast<int>(bar.size()), c.still / 5, 1) << "the bar at the strokes' step";
        }
        // The letters after it at the strokes' step.
        const auto after = probe.kept(changed + 60, 740);
        ASSERT_GE(after.size(), 2u);
        for (size_t i = 1; i < after.size(); ++i)
            EXPECT_EQ(after[i] - after[i - 1], 5) << "at line " << after[i];
    }
}

TEST(ColumnPlan, AWordSpacePassedAtSixLinesPerColumnIsNoStall)
{
    // Strokes of measure 66 with E 11 (six lines per column, wider than
    // half the stall width) every 40 lines; between them a picture that
    // stays the same: a word space of 110 lines (less than two steps of its
    // neighbours) or a pen standing 200 lines on a stroke, and the next
    // stroke starts where the picture changes. The strokes beside it set the
    // still bound: the space is planned at their step. Taken from a thinner
    // stroke far back, or none, the bound let the space open a stall whose
    // next stroke looked measured across it, and the hard restart squeezed
    // the words after it into one.
    struct Case {
        const char* name;
        int still;
        bool restart;
    };
    const Case cases[] = {
        {"a word space of 110 lines", 110, false},
        {"a pause of 200 lines on a stroke", 200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = scantest::makeContext();
        ScanProbe probe(*ctx);
        probe.fresh(900);
        probe.setE(11);
        probe.setWindow(-2, 900);
        probe.addRegion(60, 860, 20, 42, 10);
        const int changed = 300 + c.still;
        for (int l = 300; l < changed; ++l) {
            probe.setUnchanged(l, l - 299);
            if (c.restart)
                probe.fillLine(l, 0x0F);
        }
        probe.setUnchanged(changed, 0);
        probe.mark(100, 0, 50); // a thinner stroke further back
        for (int l = 140; l < 300; l += 40)
            probe.mark(l, 0, 66);
        for (int l = changed + 21; l < 860; l += 40)
            probe.mark(l, 0, 66);
        probe.stalls();
        EXPECT_EQ(ctx->lineMark(changed) == 1 || ctx->lineMark(changed) == 2, c.restart);
        probe.columnPlan();
        EXPECT_EQ((probe.warnings() & 0x0008) != 0, c.restart);
        if (!c.restart) {
            const auto space = probe.kept(300, changed);
            EXPECT_NEAR(static_cast<int>(space.size()), c.still / 6, 1) << "the space at the strokes' step";
        }
        const auto after = probe.kept(changed + 60, 840);
        ASSERT_GE(after.size(), 2u);
        for (size_t i = 1; i < after.size(); ++i)
            EXPECT_EQ(after[i] - after[i - 1], 6) << "at line " << after[i];
    }
}

TEST(ColumnPlan, OnlyAPenStandingOnInkMakesAStall)
{
    // Strokes of measure 24 with E 6 every 30 lines; the stall counter sees
    // 60 lines without a change of a whole cell before line 250, then a
    // change. What the lines show there decides: a pen that stood on a
    // stroke sends one line over and over (a stall); a word space of paper
    // followed by the thin start of a letter (the bar of a light "t"), or
    // the thin diagonal of a light letter passed slowly, changes the line
    // every few lines by less than a cell. Taken for stalls, they squeezed
    // the word space of a monospaced line, or the letter, to a column.
    struct Case {
        const char* name;
        int paperLines; // of the 60, the first ones show no ink
        int every;      // the ink moves on one row every this many lines
        bool stall;
    };
    const Case cases[] = {
        {"a pen standing on a stroke", 0, 60, true},
        {"a word space before the thin start of a letter", 48, 60, false},
        {"a thin diagonal passed slowly", 0, 3, false},
        {"paper alone", 60, 60, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = scantest::makeContext();
        ScanProbe probe(*ctx);
        probe.fresh(400);
        probe.setE(6);
        probe.setWindow(-2, 400);
        probe.addRegion(10, 390, 20, 30, 10);
        for (int l = 190; l < 250; ++l) {
            probe.setUnchanged(l, l - 189);
            const int k = l - 190;
            if (k >= c.paperLines)
                probe.fillLine(l, static_cast<uint8_t>(1 << (k / c.every % 8)));
        }
        probe.setUnchanged(250, -1);
        probe.fillLine(250, 0xFF);
        for (int l = 100; l <= 190; l += 30)
            probe.mark(l, 0, 24);
        for (int l = 280; l <= 370; l += 30)
            probe.mark(l, 0, 24);
        probe.stalls();
        EXPECT_EQ(ctx->lineMark(250) == 1 || ctx->lineMark(250) == 2, c.stall);
        probe.columnPlan();
        EXPECT_EQ((probe.warnings() & 0x0008) != 0, c.stall);
        if (!c.stall) {
            // Planned at the strokes' step: one line in four.
            EXPECT_NEAR(static_cast<int>(probe.kept(190, 250).size()), 15, 1);
        }
    }
}

TEST(StrokeSelection, WidthRatioFromTheRelativeWidths)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> bins;
        int r;
        uint32_t warning;
    };
    const Case cases[] = {
        {"too few strokes", {{20, 5}}, 16, 0},
        {"a peak: the highest window that holds it", {{18, 10}}, 20, 0},
        {"ties stay with the wider ratio", {{10, 6}, {18, 6}}, 20, 0},
        {"narrow, nothing wider", {{7, 20}}, 9, 0},
        {"narrow, with a wider tail", {{7, 20}, {20, 6}}, 22, 0x0010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = scantest::makeContext();
        ScanProbe probe(*ctx);
        probe.fresh(100);
        probe.setH(16);
        for (const auto& [b, n] : c.bins)
            probe.setWidthHist(b, n);
        probe.chooseWidthRatio();
        EXPECT_EQ(ctx->widthRatio(), c.r);
        EXPECT_EQ(ctx->expectedMeasure(), std::max(6, c.r));
        EXPECT_EQ(probe.warnings(), c.warning);
    }
}

TEST(StrokeSelection, LeaningStrokesShearTheImage)
{
    struct Case {
        const char* name;
        int endRowOffset; // from the top row
        int leaning;      // strokes that lean
        int slant;
    };
    const Case cases[] = {
        {"ending at the top row, three against one", 0, 3, 1},
        {"ending at the bottom row", 9, 3, 0},
        {"one leaning, one upright", 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = scantest::makeContext();
        ScanProbe probe(*ctx);
        probe.fresh(1000);
        probe.setH(12);
        probe.addStroke(50, 56, 18, 20, 29, 29, 0); // upright: end - start = run
        for (int i = 0; i < c.leaning; ++i)
            probe.addStroke(100 + 100 * i, 130 + 100 * i, 18, 20, 29, 20 + c.endRowOffset, 0);
        probe.classifyStrokes();
        EXPECT_EQ(ctx->slant(), c.slant);
        EXPECT_EQ(probe.warnings(), c.slant ? 0x0200u : 0u);
        for (int i = 1; i <= c.leaning; ++i)
            EXPECT_TRUE(ctx->stroke(i).flags & 0x01);
    }
}

TEST(StrokeSelection, ThinStrokesBeyondATenthWarn)
{
    struct Case {
        int thin;
        uint32_t warning;
    };
    const Case cases[] = {{0, 0}, {1, 0}, {2, 0x0004}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thin);
        auto ctx = scantest::makeContext();
        ScanProbe probe(*ctx);
        probe.fresh(2000);
        probe.setE(20);
        // Ten strokes of measure 24, then `thin` of measure 18, one region each.
        int line = 100;
        for (int i = 0; i < 10 + c.thin; ++i, line += 60) {
            probe.addRegion(line - 20, line + 20, 20, 30, 10);
            probe.addStroke(line, line + 8, i < 10 ? 24 : 18, 20, 30, 30, 0);
        }
        for (int i = 0; i < 10 + c.thin; ++i)
            probe.setStrokeRegion(i, i);
        probe.acceptStrokes();
        EXPECT_EQ(probe.warnings(), c.warning);
        for (int i = 10; i < 10 + c.thin; ++i)
            EXPECT_EQ(ctx->columnValue(ctx->stroke(i).endLine), 20) << "a thin stroke counts as E";
    }
}

TEST(StrokeSelection, AHairlineBesideItsStemDoesNotSetTheSpeed)
{
    // Seven letters 40 lines long, 60 lines apart, each with an upright
    // stroke of measure 42; the middle one has a stem of 36 and then a
    // hairline of 26 (the leg of a serif "д" met after its stem), which
    // both pass against the measure before them. E is 14. The hairline is
    // lighter than the letters around it, also for the letter's width, and
    // does not set the step; in a letter half as long, drawn by a faster
    // pen, the same strokes are as heavy for their letter and keep it. The
    // first and the last letter of the swipe are judged against the letters
    // on their one side.
    struct Case {
        const char* name;
        int at; // the letter with the hairline
        int middleLength;
        bool hairlineAccepted;
    };
    const Case cases[] = {
        {"a hairline of the face", 3, 40, false},
        {"a faster pen", 3, 20, true},
        {"a hairline of the first letter", 0, 40, false},
        {"a hairline of the last letter", 6, 40, false},
        {"the first letter by a faster pen", 0, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = scantest::makeContext();
        ScanProbe probe(*ctx);
        probe.fresh(600);
        probe.setH(22);
        probe.setE(14);
        int stem = -1;
        int hairline = -1;
        for (int letter = 0; letter < 7; ++letter) {
            const int first = 60 + 60 * letter;
            if (letter != c.at) {
                probe.addRegion(first, first + 40, 20, 42, 10);
                probe.addStrokeOf(letter, first + 5, first + 19, 42, 20, 42, 42, 0);
                continue;
            }
            probe.addRegion(first, first + c.middleLength, 20, 42, 10);
            stem = probe.addStrokeOf(letter, first + 2, first + 14, 36, 20, 42, 42, 0);
            hairline = probe.addStrokeOf(letter, first + 15, first + 18, 26, 20, 42, 42, 0);
        }
        probe.acceptStrokes();
        EXPECT_GE(ctx->stroke(stem).flags, 100) << "the stem measures the speed";
        EXPECT_EQ(ctx->stroke(hairline).flags >= 100, c.hairlineAccepted);
        EXPECT_EQ(ctx->lineMark(ctx->stroke(hairline).endLine) == 0, c.hairlineAccepted)
            << "only an accepted stroke marks its end line with its step";
    }
}

TEST(StrokeSelection, TheTickOfABarInsideTheBandDoesNotSetTheSpeed)
{
    // A line that starts with a bar 60 lines long (lines 105..164) ending in
    // an upright tick of measure 36 (the serif at the end of the middle bar
    // of a "Ξ"), then five letters with a stem of measure 48 each. H is 11,
    // E 12. Where the bar floats inside the band (6 rows of 11), the tick is
    // a serif: the stems set the step and the bar's lines are kept one in
    // four, as those of the letters after it (taken as the step, the tick
    // kept them one in three: the letter a third wider). The same stroke in
    // a mark as tall as the letters (a short stem of a letter) measures.
    struct Case {
        const char* name;
        int barTop;
        int barLength;
        bool tickAccepted;
        int every;
    };
    const Case cases[] = {
        {"a bar floating inside the band", 31, 59, false, 4},
        {"a mark as tall as the letters", 25, 59, true, 3},
        {"a mark no longer than the tick's runs", 31, 30, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = scantest::makeContext();
        ScanProbe probe(*ctx);
        probe.fresh(800);
        probe.setH(11);
        probe.setWindow(-2, 800);
        probe.mark(0, 2, 120);
        const int barLast = 105 + c.barLength;
        probe.addRegion(105, barLast, c.barTop, 36, 1);
        probe.addStroke(barLast - 11, barLast + 1, 36, 31, 36, 36, 0);
        for (int letter = 0; letter < 5; ++letter) {
            const int first = 200 + 100 * letter;
            probe.addRegion(first, first + 80, 25, 36, 10);
            probe.addStroke(first + 10, first + 26, 48, 26, 36, 36, 0);
        }
        probe.classifyStrokes();
        probe.setE(12);
        probe.acceptStrokes();
        EXPECT_EQ(ctx->stroke(0).flags >= 100, c.tickAccepted);
        for (int s = 1; s <= 5; ++s)
            EXPECT_GE(ctx->stroke(s).flags, 100) << "stem " << s;
        probe.columnPlan();
        const auto kept = probe.kept(105, barLast - 11);
        ASSERT_GE(kept.size(), 3u);
        for (size_t i = 1; i < kept.size(); ++i)
            EXPECT_EQ(kept[i] - kept[i - 1], c.every) << "at line " << kept[i];
    }
}


TEST(StrokeSelection, TheLightArmsOfALetterOfSlantedStrokesDoNotSetTheSpeed)
{
    // A "w" between two letters with an upright stroke of measure 60: four
    // arms across the rows (their rows end over more than twice their run),
    // the two inner ones a fifth lighter than the heaviest, as a face draws
    // them. E is 14. Taken as the step, the inner arms drew the letter a
    // quarter wider than its neighbours. Met the other way round (a turned
    // swipe) the arms come in the other order and the same ones go. Arms
    // nearly as heavy, or a letter that also has an upright stroke (its
    // slanted strokes measure their lean), keep their strokes.
    struct Case {
        const char* name;
        int measures[4];
        bool uprightFirst; // the letter's first stroke is upright
        bool innerAccepted;
        size_t maxColumns; // kept lines across the letter
    };
    const Case cases[] = {
        {"the inner arms of a w", {60, 48, 48, 57}, false, false, 49},
        {"turned round", {57, 48, 48, 60}, false, false, 49},
        {"arms nearly alike", {60, 54, 54, 57}, false, true, 50},
        {"an upright stroke in the letter", {60, 48, 48, 57}, true, true, 53},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = scantest::makeContext();
        ScanProbe probe(*ctx);
        probe.fresh(600);
        probe.setH(22);
        probe.setE(14);
        probe.setWindow(-2, 600);
        probe.mark(0, 2, 60);
        probe.addRegion(60, 100, 20, 42, 10);
        probe.addRegion(130, 330, 20, 42, 10);
        probe.addRegion(360, 400, 20, 42, 10);
        probe.addStrokeOf(0, 65, 79, 60, 20, 42, 42, 0);
        const int arms = 1;
        for (int k = 0; k < 4; ++k) {
            const int end = 180 + 48 * k;
            const int start = c.uprightFirst && k == 0 ? end - c.measures[k] / 3 : end - 48;
            probe.addStrokeOf(1, start, end, c.measures[k], 20, 42, 42, 0);
        }
        probe.addStrokeOf(2, 365, 379, 60, 20, 42, 42, 0);
        probe.acceptStrokes();
        EXPECT_GE(ctx->stroke(arms).flags, 100) << "an outer arm measures the speed";
        EXPECT_GE(ctx->stroke(arms + 3).flags, 100) << "an outer arm measures the speed";
        for (int k = 1; k <= 2; ++k) {
            EXPECT_EQ(ctx->stroke(arms + k).flags >= 100, c.innerAccepted) << "inner arm " << k;
            EXPECT_EQ(ctx->lineMark(ctx->stroke(arms + k).endLine) == 0, c.innerAccepted) << "inner arm " << k;
        }
        probe.columnPlan();
        EXPECT_LE(probe.kept(130, 330).size(), c.maxColumns) << "the letter's width";
    }
}

} // namespace
