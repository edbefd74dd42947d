/*
 * Checks the grey-image helpers of the pl namespace using small pictures written as strings. draw
 * turns rows of characters into a TImageRec and picture turns an image back into rows, so each
 * test can state its input and its expected output as text. Boundary tables are fixed-size arrays
 * ended by -1; table builds one and entries reads one back. Range and division faults come out as
 * pl::EPLError, and the tests compare its message text.
 */
#include "AlgBasics.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using pl::TBoundaryTable;
using pl::TImageRec;
using pl::TRect;

// An image drawn with '#' for black (0), '.' for white (255) and digits for
// grey levels 1..9 times 25.
TImageRec draw(const std::vector<std::string>& rows)
{
    // Width comes from the first row alone, and an empty list gives a 0 by 0 image.
    TImageRec image;
    pl::SetImageSize(image, rows.empty() ? 0 : static_cast<std::int32_t>(rows[0].size()),
                     static_cast<std::int32_t>(rows.size()));
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            const char c = rows[y][x];
            // Digit d is stored as d x 25, so '3' becomes 75 and '9' becomes 225.
            image.Rows[y][x] = c == '#' ? 0 : c == '.' ? 255 : static_cast<std::uint8_t>((c - '0') * 25);
        }
    return image;
}

std::vector<std::string> picture(const TImageRec& image)
{
    std::vector<std::string> rows;
    for (const auto& row : image.Rows) {
        std::string s;
        for (auto v : row)
            s += v == 0 ? '#' : v == 255 ? '.' : (v % 25 == 0 && v / 25 < 10) ? char('0' + v / 25) : '?';
        rows.push_back(s);
    }
    return rows;
}

TBoundaryTable table(std::vector<std::int32_t> entries)
{
    TBoundaryTable t;
    // Every slot starts as -1, the end marker, so the slots after the given entries read as the
    // end of the table.
    t.fill(-1);
    std::copy(entries.begin(), entries.end(), t.begin());
    return t;
}

std::vector<std::int32_t> entries(const TBoundaryTable& t)
{
    std::vector<std::int32_t> v;
    // Reading stops at the first -1, the end marker that table writes, and nothing after it is
    // returned.
    for (auto e : t) {
        if (e == -1)
            break;
        v.push_back(e);
    }
    return v;
}

void expectRangeError(const std::function<void()>& f)
{
    try {
        f();
        // This is reached only when f returns normally; an exception of any other type escapes and
        // fails the test through gtest.
        ADD_FAILURE() << "no error";
    } catch (const pl::EPLError& e) {
        EXPECT_STREQ(e.what(), "Range check error");
    }
}

TEST(ImageRecord, SetImageSizeWhitensEverythingAndDropsExtraRows)
{
    TImageRec image = draw({"##", "##", "##"});
    // Going from 2 x 3 to 3 x 2 drops the third row, and every pixel comes back white (255), the
    // old black ones included.
    pl::SetImageSize(image, 3, 2);
    EXPECT_EQ(picture(image), (std::vector<std::string>{"...", "..."}));
    EXPECT_EQ(image.Width, 3);
    EXPECT_EQ(image.Height, 2);
    pl::ClearImage(image);
    // After ClearImage the record compares equal to a default-constructed one.
    EXPECT_EQ(image, TImageRec{});
    expectRangeError([&] { pl::SetImageSize(image, -1, 1); });
}

TEST(ImageRecord, BitmapConversionKeepsRowsTopFirst)
{
    const TImageRec image = draw({"#.3", "..#"});
    const pl::TBitmap bitmap = pl::ImageToBitmap(image);
    EXPECT_EQ(bitmap.PixelFormat(), pl::TPixelFormat::pf8bit);
    EXPECT_EQ(bitmap.Palette(), pl::CreateGrayPalette());
    EXPECT_EQ(bitmap.ScanLine(0)[2], 75);
    TImageRec back;
    // The round trip passes through the serialised bitmap bytes, not only through the object in
    // memory.
    pl::BitmapToImage(pl::TBitmap::FromBytes(bitmap.SaveToBytes()), back);
    EXPECT_EQ(back, image);
    // Only 8-bit grey bitmaps convert back; a 1-bit bitmap is rejected.
    EXPECT_THROW(pl::BitmapToImage(pl::TBitmap(2, 2, pl::TPixelFormat::pf1bit), back), pl::EPLError);
}

TEST(ImageRecord, CopyImageRectExcludesTheLargerColumnBound)
{
    const TImageRec source = draw({"#1#2#", "3#4#5", "#6#7#"});
    struct Case {
        const char* name;
        TRect rect;
        int destRow, destCol;
        std::vector<std::string> expected;
    };
    // The rect fields act as left, top, right, bottom: columns run from left to right-1 and rows
    // from top to bottom inclusive. So {1, 0, 3, 1} copies "1#" and "#4". Reversed bounds are
    // swapped first, and left equal to right copies nothing.
    const std::vector<Case> cases = {
        {"plain", {1, 0, 3, 1}, 0, 0, {"1#...", "#4...", "....."}},
        {"bounds given backwards", {3, 2, 1, 1}, 1, 2, {".....", "..#4.", "..6#."}},
        {"empty column span", {2, 0, 2, 2}, 0, 0, {".....", ".....", "....."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TImageRec dest;
        pl::SetImageSize(dest, 5, 3);
        pl::CopyImageRect(source, dest, c.rect, c.destRow, c.destCol);
        EXPECT_EQ(picture(dest), c.expected);
    }
    TImageRec small;
    pl::SetImageSize(small, 2, 2);
    // Columns 0..2 are three wide and do not fit the 2-wide destination.
    expectRangeError([&] { pl::CopyImageRect(source, small, {0, 0, 3, 0}, 0, 0); });
    // Rows 0..2 are three rows against a destination height of 2.
    expectRangeError([&] { pl::CopyImageRect(source, small, {0, 0, 1, 2}, 0, 0); });
    expectRangeError([&] { pl::CopyImageRegion(source, small, {0, 0, 6, 0}); });
}

TEST(ImageRecord, ScaleImageSizesAndSamplesLikeNearestNeighbour)
{
    struct Case {
        int width, height;
        double factor;
        int newWidth, newHeight;
    };
    // Sizes are rounded half to even: 2 x 1.75 = 3.5 -> 4, 6 x 1.75 = 10.5 -> 10.
    const std::vector<Case> cases = {
        {2, 2, 1.75, 4, 4}, {6, 4, 1.75, 10, 7}, {2000, 64, 1.75, 3500, 112}, {4, 4, 0.5, 2, 2},
    };
    // The 2000-wide case shows a large width scales exactly, to 3500, and the 0.5 case shows that
    // shrinking works too.
    for (const auto& c : cases) {
        TImageRec image;
        pl::SetImageSize(image, c.width, c.height);
        pl::ScaleImage(image, c.factor);
        EXPECT_EQ(image.Width, c.newWidth) << c.width;
        EXPECT_EQ(image.Height, c.newHeight) << c.height;
        EXPECT_EQ(image.Rows.size(), std::size_t(c.newHeight));
    }
    // Pixels follow the destination index divided by 1.75 and truncated. Column 5 gives 5 / 1.75 =
    // 2.86, so source column 2, and rows 4 and 5 both take source row 2, "##..".
    TImageRec image = draw({"#.#.", "....", "##..", "#..#"});
    pl::ScaleImage(image, 1.75);
    // 7 x 7; the last row and the last column stay white.
    EXPECT_EQ(picture(image), (std::vector<std::string>{
                                  "##..##.",
                                  "##..##.",
                                  ".......",
                                  ".......",
                                  "####...",
                                  "####...",
                                  ".......",
                              }));
}

TEST(ImageRecord, ShearMovesTheTopRowBySlantAndKeepsTheBottomRow)
{
    // Ten rows of one vertical stroke in column 5 of a 12-column rectangle.
    std::vector<std::string> rows(10, ".....#......");
    TImageRec image = draw(rows);
    // The rectangle spans rows 0..9, and the bottom row 9 is the one that stays fixed.
    pl::ShearImageRect(image, {0, 0, 11, 9}, 3);
    const auto sheared = picture(image);
    // Row y moves by round((9 - y) x 3 / 9): 3 for the top row and 0 for the bottom row.
    EXPECT_EQ(sheared[0], "........#...");
    EXPECT_EQ(sheared[9], ".....#......");
    EXPECT_EQ(sheared[5], "......#....."); // d = round(4 x 3 / 9) = 1
    TImageRec back = draw(rows);
    pl::ShearImageRect(back, {0, 0, 11, 9}, 0);
    // A slant of 0 leaves the picture identical.
    EXPECT_EQ(back, draw(rows));

    TImageRec left = draw(rows);
    pl::ShearImageRect(left, {0, 0, 11, 9}, -3);
    // A negative slant moves the top row left, here from column 5 to column 2.
    EXPECT_EQ(picture(left)[0], "..#.........");
    EXPECT_EQ(picture(left)[9], ".....#......");

    // The whole span left .. right-1 of a row moves; column right is not
    // part of the sheared region and keeps its pixel. No column may keep a
    // pixel of the unsheared row (it showed as stray dots beside the text).
    TImageRec edge = draw({"123456", "123456"});
    pl::ShearImageRect(edge, {0, 0, 5, 1}, 2);
    // Columns 0..4 of the top row move right by 2. Columns 0 and 1 turn white and '1', '2', '3'
    // land in columns 2..4. '4' and '5' are pushed past column 4 and lost, while column 5 keeps
    // its '6'.
    EXPECT_EQ(picture(edge), (std::vector<std::string>{"..1236", "123456"}));
    TImageRec edgeLeft = draw({"123456", "123456"});
    pl::ShearImageRect(edgeLeft, {0, 0, 5, 1}, -2);
    // Moving left, '1' and '2' fall off the left edge and '3', '4', '5' land in columns 0..2. The
    // vacated columns 3 and 4 turn white.
    EXPECT_EQ(picture(edgeLeft), (std::vector<std::string>{"345..6", "123456"}));

    TImageRec tooWide = draw({"###", "###"});
    pl::ShearImageRect(tooWide, {0, 0, 2, 1}, 3);
    // A slant of 3 is wider than the two-column span 0..1, and the rows are left as they were
    // rather than emptied.
    EXPECT_EQ(tooWide, draw({"###", "###"}));
    try {
        // With top and bottom both equal to 1, the shift divides by bottom - top = 0.
        pl::ShearImageRect(tooWide, {0, 1, 2, 1}, 1);
        ADD_FAILURE() << "a one-row rectangle was sheared";
    } catch (const pl::EPLError& e) {
        EXPECT_STREQ(e.what(), "Division by zero");
    }
}

TEST(ImageRecord, ColumnHistogramCountsOnlyBlack)
{
    const TImageRec image = draw({"#1#.", "#9..", "##.#"});
    pl::TVHistogramArray histogram;
    // The histogram starts empty and is sized to the image width.
    pl::ColumnHistogram(image, histogram);
    // Only the value 0 counts: column 1 holds '1', '9' and one '#', so its count is 1.
    EXPECT_EQ(histogram, (pl::TVHistogramArray{3, 1, 1, 1}));
    pl::TVHistogramArray partial(4, 7);
    pl::ColumnHistogramRange(image, partial, 1, 2);
    // Only columns 1..2 are rewritten; columns 0 and 3 keep their 7.
    EXPECT_EQ(partial, (pl::TVHistogramArray{7, 1, 1, 7}));

    // Counts beyond what a byte holds.
    TImageRec tall;
    pl::SetImageSize(tall, 3, 600);
    for (int y = 0; y < 600; ++y) {
        tall.Rows[y][0] = 0;
        tall.Rows[y][2] = y % 3 == 0 ? 0 : 1;
    }
    pl::ColumnHistogram(tall, histogram);
    // The histogram shrinks from 4 to 3 entries to fit this image. Column 2 counts only the 200
    // rows with y % 3 == 0, because the value 1 is not black.
    EXPECT_EQ(histogram, (pl::TVHistogramArray{600, 0, 200}));
}

TEST(GapSearch, FindValleysTable)
{
    // The blank columns of gappy are 0-5, 8 and 11-15, twelve in all, which is the blanks count in
    // both of its cases.
    const std::vector<std::int32_t> gappy = {0, 0, 0, 0, 0, 0, 5, 5, 0, 5, 5, 0, 0, 0, 0, 0};
    const std::vector<std::int32_t> inkFirst = {5, 5, 0, 0, 5, 5, 5, 5, 5, 5, 5, 0, 5};
    struct Case {
        const char* name;
        std::vector<std::int32_t> histogram;
        bool merge;
        std::vector<std::int32_t> bounds;
        std::int64_t total;
        std::int32_t blanks;
    };
    // Without merging, the table lists where each blank or ink run starts and ends with the last
    // column, 15. With merging, only gaps wider than the threshold remain, given as their start
    // and middle, such as 0 and 3 for the gap 0..6.
    const std::vector<Case> cases = {
        {"no blank column", {3, 3, 9, 3}, true, {}, 0, 0},
        {"raw boundaries, ends blank", gappy, false, {0, 6, 8, 9, 11, 15}, 0, 12},
        // threshold 12 / 6 x 2.5 = 5: only the leading gap 0..6 is wide.
        {"merged to (start, middle)", gappy, true, {0, 3}, 50, 12},
        // Starting with ink, pairs begin at the second entry: the ink run
        // 4..11 is kept although the gap 2..4 is as wide as the threshold.
        {"starts with ink", inkFirst, true, {4, 7}, 75, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto end = static_cast<std::int32_t>(c.histogram.size());
        // A stale measure at `end` must not count.
        pl::TValliesArray measure(c.histogram.size() + 1, 777);
        // Bounds, total and blanks start out holding junk, so the checks show that each one is
        // overwritten and not appended to.
        TBoundaryTable bounds = table({1, 2, 3});
        std::int64_t total = -1;
        std::int32_t blanks = -1;
        pl::FindValleys(c.histogram, measure, bounds, c.merge, pl::TValleyMode::SquaredJump, total, end, 0, blanks);
        EXPECT_EQ(entries(bounds), c.bounds);
        EXPECT_EQ(total, c.total);
        EXPECT_EQ(blanks, c.blanks);
    }
    // The squared jump between neighbouring counts; jumps up to 4 measure 0.
    pl::TValliesArray measure(5, 777);
    TBoundaryTable bounds;
    std::int64_t total = 0;
    std::int32_t blanks = 0;
    // end is 4, so measure[4] keeps 777. Each slot i below it holds (h[i] - h[i-1]) squared: (9 -
    // 3)^2 = 36 at slot 2 and (3 - 9)^2 = 36 at slot 3, while the step from 3 to 3 gives 0.
    pl::FindValleys({3, 3, 9, 3, 8}, measure, bounds, true, pl::TValleyMode::SquaredJump, total, 4, 0, blanks);
    EXPECT_EQ(measure, (pl::TValliesArray{0, 0, 36, 36, 777}));
}

TEST(GapSearch, MoreThan800BoundariesIsARangeError)
{
    // Alternating 5 and 0 makes every column a boundary, 1700 of them, which is more than the 800
    // the table takes.
    std::vector<std::int32_t> histogram(1700);
    for (std::size_t i = 0; i < histogram.size(); i += 2)
        histogram[i] = 5;
    pl::TValliesArray measure(histogram.size() + 1);
    TBoundaryTable bounds;
    std::int64_t total = 0;
    std::int32_t blanks = 0;
    expectRangeError([&] {
        pl::FindValleys(histogram, measure, bounds, true, pl::TValleyMode::SquaredJump, total, 1700, 0, blanks);
    });
}

TEST(GapSearch, GroupSegmentsCutsAtLeast500ColumnsApart)
{
    struct Case {
        const char* name;
        std::vector<std::int32_t> gaps;
        std::vector<std::int32_t> segments;
    };
    // From 0, the first gap more than 500 columns on is 600, and the close gap 650 that follows
    // becomes the cut. From 650 the same happens with 1200 and 1210. In the third case 700 is
    // already too far from 0, so the cut falls at 400.
    const std::vector<Case> cases = {
        {"one short line", {99}, {0, 99}},
        {"cut at a close following gap", {0, 300, 600, 650, 1200, 1210, 1500}, {0, 650, 1210, 1500}},
        {"cut at the gap before", {0, 400, 700, 900}, {0, 400, 700, 900}},
        {"last entry already cut", {0, 600, 610}, {0, 610}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBoundaryTable segments;
        // The table is prefilled with 42, so the check on segments[800] shows that everything
        // after the written entries is reset to -1.
        segments.fill(42);
        // The second argument is the index of the last gap entry, one less than the count.
        pl::GroupSegments(table(c.gaps), static_cast<std::int32_t>(c.gaps.size()) - 1, 500, segments);
        EXPECT_EQ(entries(segments), c.segments);
        EXPECT_EQ(segments[800], -1);
    }
}

TEST(RunStatistics, RowRunsAreCountedWhereTheyStart)
{
    const TImageRec image = draw({".##.1##...#"});
    pl::TWidthOccuranceArray occurrence(100, std::vector<std::uint16_t>(11));
    std::vector<std::int32_t> lengths;
    // Both '#' and '1' count as ink. The runs are columns 1..2 (length 2) and 4..6 (length 3), and
    // column 10 is still open at the end; the white pixels are the five '.'.
    const auto all = pl::RowRunStatistics(image, 0, 0, occurrence, lengths, 99);
    EXPECT_EQ(all.StartedRuns, 3);
    EXPECT_EQ(all.CompletedRuns, 2); // the run at the end is still open
    EXPECT_EQ(all.InkPixels, 6);
    EXPECT_EQ(all.WhitePixels, 5);
    EXPECT_EQ(lengths, (std::vector<std::int32_t>{2, 3, 0, 0, 0}));
    // occurrence is indexed by run length and then by start column, so occurrence[3][4] is the run
    // of length 3 that starts at column 4.
    EXPECT_EQ(occurrence[2][1], 1);
    EXPECT_EQ(occurrence[3][4], 1);

    // Starting on ink starts a run there.
    pl::TWidthOccuranceArray part(100, std::vector<std::uint16_t>(11));
    // From column 2 the first run is the single '#' at column 2. The white at column 3 closes it,
    // and it is recorded as occurrence[1][2].
    const auto some = pl::RowRunStatistics(image, 0, 2, part, lengths, 5);
    EXPECT_EQ(some.StartedRuns, 2);
    EXPECT_EQ(some.CompletedRuns, 1);
    EXPECT_EQ(part[1][2], 1);

    // Runs of 99 and more are listed but not counted.
    TImageRec wide;
    pl::SetImageSize(wide, 102, 1);
    std::fill(wide.Rows[0].begin(), wide.Rows[0].begin() + 100, 0);
    pl::TWidthOccuranceArray none(100, std::vector<std::uint16_t>(102));
    pl::RowRunStatistics(wide, 0, 0, none, lengths, 101);
    EXPECT_EQ(lengths[0], 100);
    EXPECT_EQ(none, pl::TWidthOccuranceArray(100, std::vector<std::uint16_t>(102)));
}

TEST(RunStatistics, ModalRunDensityTakesTheShortestOfEqualPeaks)
{
    pl::TWidthOccuranceArray occurrence(100, std::vector<std::uint16_t>(10));
    occurrence[1][0] = 1;
    occurrence[2][1] = 2;
    occurrence[2][3] = 1;
    occurrence[3][2] = 3;
    occurrence[5][4] = 1;
    occurrence[7][5] = 9; // outside the columns 0 .. 4
    // Over columns 0..4, length 1 counts 1, length 2 counts 2 + 1 = 3, length 3 counts 3 and
    // length 5 counts 1. Lengths 2 and 3 tie at 3 and the shorter one wins. PeakDensity is 3 / 4,
    // where 4 is the column span 4 - 0.
    const pl::TModalRun run = pl::ModalRunDensity(occurrence, 0, 4);
    EXPECT_EQ(run.ModalLength, 2);
    EXPECT_EQ(run.PeakCount, 3);
    EXPECT_DOUBLE_EQ(run.PeakDensity, 0.75);
    EXPECT_DOUBLE_EQ(run.Density, (1 + 3 + 3) / 4.0); // lengths 1, 2 and the equal 3

    // An empty span 4..4 gives zero length and zero density rather than a division by zero.
    const pl::TModalRun empty = pl::ModalRunDensity(occurrence, 4, 4);
    EXPECT_EQ(empty.ModalLength, 0);
    EXPECT_EQ(empty.Density, 0);
    // Column 10 lies past the ten columns 0..9 that each occurrence row holds.
    expectRangeError([&] { pl::ModalRunDensity(occurrence, 0, 10); });
}

TEST(Stretch, DenseSegmentsWidenByDensityOverTheLimit)
{
    const TImageRec source = draw({"#1#2#3#4#5", "5#4#3#2#1#"});
    struct Case {
        const char* name;
        double density;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        // Entry 0 is a zero-width segment that still gives one column.
        {"at the limit", 1.23, {"##1#2#3#4#", "55#4#3#2#1"}},
        {"twice the limit", 2.46, {"###11##22##33##44#", "555##44##33##22##1"}},
    };
    // At 1.23 the segment keeps its nine source columns 0..8 after the one column of entry 0, ten
    // in all. At 2.46 columns are repeated and the output grows to 18 columns.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // densities is indexed like the table, and entry 1 closes the segment 0..8.
        TBoundaryTable bounds = table({0, 8});
        pl::TRealArray densities(800, 0.0);
        densities[1] = c.density;
        TImageRec output = draw({"#"});
        // The output is rebuilt from scratch: its single pixel is gone, its height becomes the
        // source's 2, and the return value is the new width.
        const auto width = pl::StretchSegments(source, output, bounds, 0, true, densities);
        EXPECT_EQ(picture(output), c.expected);
        EXPECT_EQ(width, output.Width);
        EXPECT_EQ(output.Height, 2);
    }

    TBoundaryTable several = table({0, 3, 8});
    TImageRec output;
    pl::StretchSegments(source, output, several, 0, true, pl::TRealArray(800, 0.0));
    // With all densities at zero, the call rewrites the table itself and drops the inner bound 3.
    EXPECT_EQ(entries(several), (std::vector<std::int32_t>{0, 8}));

    TBoundaryTable none = table({});
    TImageRec untouched = draw({"#."});
    // An empty table returns -1 and leaves the output untouched.
    EXPECT_EQ(pl::StretchSegments(source, untouched, none, 0, true, pl::TRealArray(800, 0.0)), -1);
    EXPECT_EQ(untouched, draw({"#."}));

    TImageRec wide;
    pl::SetImageSize(wide, 200, 1);
    TBoundaryTable long_ = table({0, 100});
    pl::TRealArray dense(800, 0.0);
    dense[1] = 1000;
    // Stretching a 100-column segment by a density of 1000 raises a range error.
    expectRangeError([&] { pl::StretchSegments(wide, output, long_, 0, true, dense); });
}

TEST(Smoothing, WhitePixelsTakeTheMeanOfTheirNeighbours)
{
    TImageRec dot = draw({"....", ".#..", "....", "...."});
    // Pixel (0, 0) lies outside the smoothed block and stays 255, while (2, 2), next to the black
    // pixel, is smoothed.
    pl::SmoothImage(dot, 1, 1, false, 2, 2);
    // 7 white neighbours: 7 x 255 div 8 = 223; the black pixel is kept.
    EXPECT_EQ(dot.Rows[1][1], 0);
    EXPECT_EQ(dot.Rows[1][2], 223);
    EXPECT_EQ(dot.Rows[2][2], 223);
    EXPECT_EQ(dot.Rows[0][0], 255);

    TImageRec hole = draw({"####", "#.##", "##.#"});
    pl::SmoothImage(hole, 1, 1, false, 1, 1);
    EXPECT_EQ(hole.Rows[1][1], 0); // one white neighbour

    TImageRec black = draw({"....", ".#..", "....", "...."});
    pl::SmoothImage(black, 1, 1, true, 1, 1);
    // With the fourth argument true, black pixels are smoothed as well: eight white neighbours
    // give 8 x 255 / 8 = 255.
    EXPECT_EQ(black.Rows[1][1], 255);

    // The neighbours come from a copy whose last column is white.
    TImageRec solid = draw({"###", "###", "###"});
    pl::SmoothImage(solid, 1, 1, true, 1, 1);
    // Column 2 reads as white in the copy, so the centre has three white neighbours: 3 x 255 div 8
    // = 95.
    EXPECT_EQ(solid.Rows[1][1], 95);

    // A first argument of 0 is refused with a range error.
    expectRangeError([&] { pl::SmoothImage(solid, 0, 1, true, 1, 1); });
}

} // namespace
