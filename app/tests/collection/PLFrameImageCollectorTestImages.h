#pragma once

// Pictures the tests of the scans collection collect.

#include "PLGraphics.h"

#include <cstdint>

namespace pltest {

// An 8-bit grey picture whose pixels differ along rows and columns, so that
// a swapped or shifted row shows.
inline pl::TBitmap greyImage(int width, int height, std::uint8_t seed = 0)
{
    pl::TBitmap bitmap(width, height, pl::TPixelFormat::pf8bit, pl::CreateGrayPalette());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.ScanLine(y)[x] = static_cast<std::uint8_t>(seed + y * 40 + x * 7);
    return bitmap;
}

} // namespace pltest
