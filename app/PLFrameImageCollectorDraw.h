#pragma once

// How the scans collection draws an image into its grid cell, without
// widgets: the block-average reduction of the image to the cell, and which
// column of the cell shows a column of the image.

#include "PLGraphics.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace pl::app {

// Rows of bytes, no padding.
struct TGrayRaster {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Bytes;
    std::uint8_t At(int x, int y) const { return Bytes[static_cast<std::size_t>(y) * Width + x]; }
};

// A cell's rectangle in pixels.
struct TCellRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
};

// Reduces the grey levels of an 8-bit grey bitmap to width x height. One
// ratio r = source height / target height serves both directions; target
// pixel (x, y) is the integer mean of the source block of rows
// trunc(y r) .. trunc((y + 1) r) - 1 and columns likewise, or white (255)
// where that block reaches beyond the source, is empty, or lies in the last
// target row or column.
TGrayRaster ScaleDownRaster(const TBitmap& grey, int width, int height);

// The picture a collected bitmap of any pixel format shows in a rectangle of
// width x height: the reduction of its grey copy, as an 8-bit bitmap with the
// grey palette. The bitmap itself is not touched.
TBitmap DrawScaledImage(const TBitmap& bitmap, int width, int height);

// The part of a cell the image takes: the cell narrowed to the image's
// displayed width, keeping its left side (left to right) or its right side
// (right to left).
TCellRect ImageRectInCell(const TCellRect& cell, int displayWidth, bool rightToLeft);

// The column of the picture ScaleDownRaster makes of a source imageHeight
// rows high into one pictureHeight rows high whose block of source columns
// holds `sourceColumn` (it may lie beyond the picture's width).
int PictureColumnOf(int sourceColumn, int imageHeight, int pictureHeight);

} // namespace pl::app
