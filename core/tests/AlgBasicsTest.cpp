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
    TImageRec image;
    pl::SetImageSize(image, rows.empty() ? 0 : static_cast<std::int32_t>(rows[0].size()),
                     static_cast<std::int32_t>(rows.size()));
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            const char c = rows[y][x];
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

[[maybe_unused]] TBoundaryTable table(std::vector<std::int32_t> entries)
{
    TBoundaryTable t;
    t.fill(-1);
    std::copy(entries.begin(), entries.end(), t.begin());
    return t;
}

[[maybe_unused]] std::vector<std::int32_t> entries(const TBoundaryTable& t)
{
    std::vector<std::int32_t> v;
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
        ADD_FAILURE() << "no error";
    } catch (const pl::EPLError& e) {
        EXPECT_STREQ(e.what(), "Range check error");
    }
}

TEST(ImageRecord, SetImageSizeWhitensEverythingAndDropsExtraRows)
{
    TImageRec image = draw({"##", "##", "##"});
    pl::SetImageSize(image, 3, 2);
    EXPECT_EQ(picture(image), (std::vector<std::string>{"...", "..."}));
    EXPECT_EQ(image.Width, 3);
    EXPECT_EQ(image.Height, 2);
    pl::ClearImage(image);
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
    pl::BitmapToImage(pl::TBitmap::FromBytes(bitmap.SaveToBytes()), back);
    EXPECT_EQ(back, image);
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
    expectRangeError([&] { pl::CopyImageRect(source, small, {0, 0, 3, 0}, 0, 0); });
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
    for (const auto& c : cases) {
        TImageRec image;
        pl::SetImageSize(image, c.width, c.height);
        pl::ScaleImage(image, c.factor);
        EXPECT_EQ(image.Width, c.newWidth) << c.width;
        EXPECT_EQ(image.Height, c.newHeight) << c.height;
        EXPECT_EQ(image.Rows.size(), std::size_t(c.newHeight));
    }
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
    pl::ShearImageRect(image, {0, 0, 11, 9}, 3);
    const auto sheared = picture(image);
    EXPECT_EQ(sheared[0], "........#...");
    EXPECT_EQ(sheared[9], ".....#......");
    EXPECT_EQ(sheared[5], "......#....."); // d = round(4 x 3 / 9) = 1
    TImageRec back = draw(rows);
    pl::ShearImageRect(back, {0, 0, 11, 9}, 0);
    EXPECT_EQ(back, draw(rows));

    TImageRec left = draw(rows);
    pl::ShearImageRect(left, {0, 0, 11, 9}, -3);
    EXPECT_EQ(picture(left)[0], "..#.........");
    EXPECT_EQ(picture(left)[9], ".....#......");

    // Pixels near the right edge: columns right-1 and right keep their values.
    TImageRec edge = draw({"######", "######"});
    pl::ShearImageRect(edge, {0, 0, 5, 1}, 2);
    EXPECT_EQ(picture(edge), (std::vector<std::string>{"..####", "######"}));
    TImageRec edgeLeft = draw({"######", "######"});
    pl::ShearImageRect(edgeLeft, {0, 0, 5, 1}, -2);
    EXPECT_EQ(picture(edgeLeft), (std::vector<std::string>{"###..#", "######"}));

    TImageRec tooWide = draw({"###", "###"});
    pl::ShearImageRect(tooWide, {0, 0, 2, 1}, 3);
    EXPECT_EQ(tooWide, draw({"###", "###"}));
    try {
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
    pl::ColumnHistogram(image, histogram);
    EXPECT_EQ(histogram, (pl::TVHistogramArray{3, 1, 1, 1}));
    pl::TVHistogramArray partial(4, 7);
    pl::ColumnHistogramRange(image, partial, 1, 2);
    EXPECT_EQ(partial, (pl::TVHistogramArray{7, 1, 1, 7}));
}

} // namespace
