/*
 * Tests the helpers that draw a frame's image into a cell. ScaleDownRaster averages blocks of an
 * 8-bit source into a grey raster and leaves white (255) any block that runs past the source or
 * holds no pixels. DrawScaledImage draws 1- and 24-bit images from a grey copy into an 8-bit
 * bitmap with a grey palette, leaving the source's bytes unchanged. ImageRectInCell places the
 * image at the left or right of its cell and keeps it within the cell's width.
 */
#include "PLFrameImageCollectorDraw.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using pl::TBitmap;
using pl::TPixelFormat;
using namespace pl::app;

TEST(ScaledImage, AFourByFourSourceAtRatioTwoAveragesOnlyTheFirstBlock)
{
    TBitmap source(4, 4, TPixelFormat::pf8bit, pl::CreateGrayPalette());
    const std::uint8_t rows[4][4] = {{10, 11, 90, 90}, {12, 14, 90, 90}, {90, 90, 90, 90}, {90, 90, 90, 90}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            source.ScanLine(y)[x] = rows[y][x];
    // Block (0,0) averages the top-left 2×2 pixels, 10 + 11 + 12 + 14 = 47, and the other three
    // blocks come out white.
    const TGrayRaster raster = ScaleDownRaster(source, 2, 2);
    ASSERT_EQ(raster.Width, 2);
    ASSERT_EQ(raster.Height, 2);
    EXPECT_EQ(raster.At(0, 0), 11);   // 47 / 4, integer division
    EXPECT_EQ(raster.At(1, 0), 255);  // the last column and row stay white
    EXPECT_EQ(raster.At(0, 1), 255);
    EXPECT_EQ(raster.At(1, 1), 255);
}

TEST(ScaledImage, BlocksReachingBeyondTheSourceStayWhite)
{
    // Ratio 10 / 4 = 2.5: the column blocks are 0-1, 2-4, 5-6; the third
    // reaches column 6 of a 6-wide source.
    TBitmap source(6, 10, TPixelFormat::pf8bit, pl::CreateGrayPalette());
    const TGrayRaster raster = ScaleDownRaster(source, 4, 4);
    // The untouched source reads as 0, so blocks that lie inside it average to black.
    EXPECT_EQ(raster.At(0, 0), 0);
    EXPECT_EQ(raster.At(1, 2), 0);
    EXPECT_EQ(raster.At(2, 0), 255);
    // A target taller than the source has empty blocks: white, no division.
    const TGrayRaster taller = ScaleDownRaster(source, 8, 20);
    EXPECT_EQ(taller.At(0, 0), 255);
    // A zero-size target gives no bytes at all.
    EXPECT_TRUE(ScaleDownRaster(source, 0, 0).Bytes.empty());
}

TEST(ScaledImage, OneAndTwentyFourBitImagesAreDrawnFromAGreyCopy)
{
    TBitmap mono(8, 8, TPixelFormat::pf1bit, pl::CreateMonochromePalette());
    for (int y = 0; y < 8; ++y)
        mono.ScanLine(y)[0] = 0x0F;   // left half black, right half white
    TBitmap colour(4, 4, TPixelFormat::pf24bit);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            colour.ScanLine(y)[3 * x + 2] = 255;   // pure red
    const auto monoBytes = mono.SaveToBytes();
    const auto colourBytes = colour.SaveToBytes();

    const TBitmap monoPicture = DrawScaledImage(mono, 4, 4);
    EXPECT_EQ(monoPicture.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(monoPicture.Palette(), pl::CreateGrayPalette());
    const std::vector<int> row0{monoPicture.ScanLine(0)[0], monoPicture.ScanLine(0)[1], monoPicture.ScanLine(0)[2],
                                monoPicture.ScanLine(0)[3]};
    EXPECT_EQ(row0, (std::vector<int>{0, 0, 255, 255}));
    const TBitmap colourPicture = DrawScaledImage(colour, 2, 2);
    EXPECT_EQ(colourPicture.ScanLine(0)[0], 77);   // the grey level of red

    // The saved bytes of both sources are unchanged, since drawing works on a grey copy.
    EXPECT_EQ(mono.SaveToBytes(), monoBytes);
    EXPECT_EQ(colour.SaveToBytes(), colourBytes);
}

TEST(ScaledImage, TheImageTakesTheLeftOrTheRightOfItsCell)
{
    // In this cell, left is 46 and width is 100. Right-to-left places a 60-wide image at 46 + 100
    // - 60 = 86. An image wider than the cell is clipped to the cell's width at its left, even
    // right-to-left.
    const TCellRect cell{46, 21, 100, 30};
    const TCellRect ltr = ImageRectInCell(cell, 60, false);
    EXPECT_EQ(ltr.Left, 46);
    EXPECT_EQ(ltr.Width, 60);
    const TCellRect rtl = ImageRectInCell(cell, 60, true);
    EXPECT_EQ(rtl.Left, 86);
    EXPECT_EQ(rtl.Width, 60);
    EXPECT_EQ(ImageRectInCell(cell, 120, true).Left, 46);
    EXPECT_EQ(ImageRectInCell(cell, 120, true).Width, 100);
}

} // namespace
