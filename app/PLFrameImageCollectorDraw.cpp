#include "PLFrameImageCollectorDraw.h"

#include <algorithm>

namespace pl::app {

namespace {

// The first source row or column of target row or column i at ratio r.
std::int64_t firstOfBlock(std::int64_t i, double r)
{
    return static_cast<std::int64_t>(i * r);
}

} // namespace

TGrayRaster ScaleDownRaster(const TBitmap& grey, int width, int height)
{
    TGrayRaster target;
    target.Width = std::max(width, 0);
    target.Height = std::max(height, 0);
    target.Bytes.assign(static_cast<std::size_t>(target.Width) * target.Height, 255);
    if (target.Width == 0 || target.Height == 0 || grey.Empty())
        return target;
    const double r = static_cast<double>(grey.Height()) / target.Height;
    auto first = [r](int i) { return firstOfBlock(i, r); };
    for (int y = 0; y + 1 < target.Height; ++y) {
        const std::int64_t top = first(y);
        const std::int64_t bottom = first(y + 1) - 1;
        if (bottom >= grey.Height() || bottom < top)
            continue;
        for (int x = 0; x + 1 < target.Width; ++x) {
            const std::int64_t left = first(x);
            const std::int64_t right = first(x + 1) - 1;
            // A block beyond the source stays white; so does an empty one,
            // which a source smaller than the target would give.
            if (right >= grey.Width() || right < left)
                continue;
            std::uint64_t sum = 0;
            for (std::int64_t sy = top; sy <= bottom; ++sy) {
                const std::uint8_t* row = grey.ScanLine(static_cast<std::int32_t>(sy));
                for (std::int64_t sx = left; sx <= right; ++sx)
                    sum += row[sx];
            }
            const auto count = static_cast<std::uint64_t>((bottom - top + 1) * (right - left + 1));
            target.Bytes[static_cast<std::size_t>(y) * target.Width + x] = static_cast<std::uint8_t>(sum / count);
        }
    }
    return target;
}

TBitmap DrawScaledImage(const TBitmap& bitmap, int width, int height)
{
    // Averaging needs grey levels; palette indices of a 1-bit image or the
    // bytes of a 24-bit one are not. A grey copy leaves the collected
    // bitmap as it was stored.
    const TGrayRaster raster = ScaleDownRaster(ConvertToGray8(bitmap), width, height);
    TBitmap picture(raster.Width, raster.Height, TPixelFormat::pf8bit, CreateGrayPalette());
    for (int y = 0; y < raster.Height; ++y)
        std::copy_n(raster.Bytes.data() + static_cast<std::size_t>(y) * raster.Width, raster.Width,
                    picture.ScanLine(y));
    return picture;
}

TCellRect ImageRectInCell(const TCellRect& cell, int displayWidth, bool rightToLeft)
{
    TCellRect rect = cell;
    if (displayWidth < cell.Width) {
        rect.Width = std::max(displayWidth, 0);
        if (rightToLeft)
            rect.Left = cell.Left + cell.Width - rect.Width;
    }
    return rect;
}

int PictureColumnOf(int sourceColumn, int imageHeight, int pictureHeight)
{
    if (imageHeight <= 0 || pictureHeight <= 0 || sourceColumn <= 0)
        return 0;
    const double r = static_cast<double>(imageHeight) / pictureHeight;
    // The last column whose block starts at or before the source column.
    auto x = static_cast<std::int64_t>(sourceColumn / r);
    while (x > 0 && firstOfBlock(x, r) > sourceColumn)
        --x;
    while (firstOfBlock(x + 1, r) <= sourceColumn)
        ++x;
    return static_cast<int>(x);
}

} // namespace pl::app
