#include "PLUtilFunctions.h"
#include "TextManagerPictures.h"

#include <algorithm>

namespace pl {

namespace {

constexpr const char* Tag = "TEXT_CONVERTER";

int luminance(const TPaletteEntry& e)
{
    return (299 * e.Red + 587 * e.Green + 114 * e.Blue) / 1000;
}

void require8bit(const TBitmap& image, const char* what)
{
    if (image.PixelFormat() != TPixelFormat::pf8bit || image.Palette().empty())
        throw EPLError(Format("[%s] The %s is no 8-bit image", {Tag, what}));
}

} // namespace

TBitmap ToLineImageFormat(const TBitmap& separator, const TBitmap& line)
{
    require8bit(line, "line image");
    const TBitmap grey = ConvertToGray8(separator);
    const TPalette& palette = line.Palette();
    std::uint8_t darkest = 0, lightest = 0;
    for (std::size_t i = 1; i < palette.size(); ++i) {
        if (luminance(palette[i]) < luminance(palette[darkest]))
            darkest = static_cast<std::uint8_t>(i);
        if (luminance(palette[i]) > luminance(palette[lightest]))
            lightest = static_cast<std::uint8_t>(i);
    }
    TBitmap out(grey.Width(), grey.Height(), TPixelFormat::pf8bit, palette);
    for (std::int32_t y = 0; y < grey.Height(); ++y) {
        const std::uint8_t* src = grey.ScanLine(y);
        std::uint8_t* dst = out.ScanLine(y);
        for (std::int32_t x = 0; x < grey.Width(); ++x)
            dst[x] = src[x] < 128 ? darkest : lightest;
    }
    return out;
}

TBitmap BuildTripleLineImage(const TBitmap& line, const TBitmap& separator)
{
    require8bit(line, "line image");
    require8bit(separator, "separator");
    if (separator.Empty())
        throw EPLError(Format("[%s] The separator is empty", {Tag}));
    const std::int32_t w = line.Width();
    const std::int32_t s = separator.Width();
    TBitmap out(3 * w + 2 * s, line.Height(), TPixelFormat::pf8bit, line.Palette());
    out.XPelsPerMeter = line.XPelsPerMeter;
    out.YPelsPerMeter = line.YPelsPerMeter;
    for (std::int32_t y = 0; y < line.Height(); ++y) {
        const std::uint8_t* lineRow = line.ScanLine(y);
        const std::uint8_t* sepRow = separator.ScanLine(std::min(y, separator.Height() - 1));
        std::uint8_t* dst = out.ScanLine(y);
        for (int copy = 0; copy < 3; ++copy) {
            if (copy > 0)
                dst = std::copy(sepRow, sepRow + s, dst);
            dst = std::copy(lineRow, lineRow + w, dst);
        }
    }
    return out;
}

void EnhanceLineImage(const std::string& file)
{
    TBitmap line = TBitmap::FromFile(file);
    // Line images are 8-bit; any other gets the grey 8-bit form first.
    if (line.PixelFormat() != TPixelFormat::pf8bit || line.Palette().empty())
        line = ConvertToGray8(line);
    const TBitmap separator = ToLineImageFormat(TBitmap::FromBytes(DemiScanPicture()), line);
    BuildTripleLineImage(line, separator).SaveToFile(file);
}

} // namespace pl
