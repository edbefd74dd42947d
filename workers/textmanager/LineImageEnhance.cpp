#include "PLUtilFunctions.h"
#include "TextManagerPictures.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

namespace {

// Ink of a grey 8-bit image: pixels darker than the middle grey.
bool isInk(const TBitmap& grey, std::int32_t x, std::int32_t y)
{
    return grey.ScanLine(y)[x] < 128;
}

// The dark pixels of each row of a grey 8-bit image.
std::vector<std::int32_t> rowInk(const TBitmap& grey)
{
    std::vector<std::int32_t> counts(static_cast<std::size_t>(grey.Height()), 0);
    for (std::int32_t y = 0; y < grey.Height(); ++y)
        for (std::int32_t x = 0; x < grey.Width(); ++x)
            counts[static_cast<std::size_t>(y)] += isInk(grey, x, y) ? 1 : 0;
    return counts;
}

} // namespace

TInkBand CoreInkBand(const TBitmap& image)
{
    const TBitmap grey = ConvertToGray8(image);
    const std::vector<std::int32_t> counts = rowInk(grey);
    const std::int32_t most = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
    if (most == 0)
        return {};
    // The rows that hold at least a third of the fullest row's ink: the
    // band between the base line and the top of the small letters, where
    // most of a line's ink lies; capitals, ascenders and specks reach
    // beyond it with little ink.
    const std::int32_t least = std::max<std::int32_t>(1, most / 3);
    TInkBand band;
    for (std::int32_t y = 0; y < grey.Height(); ++y) {
        if (counts[static_cast<std::size_t>(y)] >= least) {
            if (band.Bottom < band.Top)
                band.Top = y;
            band.Bottom = y;
        }
    }
    return band;
}

TBitmap FitSeparator(const TBitmap& marker, const TBitmap& line)
{
    require8bit(line, "line image");
    const TBitmap picture = ConvertToGray8(marker);
    const TInkBand markerBand = CoreInkBand(picture);
    const TInkBand lineBand = CoreInkBand(line);
    if (!markerBand.Valid())
        throw EPLError(Format("[%s] The marker picture has no ink", {Tag}));

    // The marker's small letters as tall as the line's, its base line on the
    // line's; a line without ink gets the marker at its own size, centred.
    double scale = 1.0;
    double baseLine = (line.Height() + markerBand.Height()) / 2.0;
    if (lineBand.Valid()) {
        scale = static_cast<double>(lineBand.Height()) / markerBand.Height();
        baseLine = lineBand.Bottom + 1;
    }
    // Left and right of the marker a gap of four letter heights, far wider
    // than any word gap: the engine takes the marker for a word of its own
    // and reads it whole (with one and a half, it ran the marker into the
    // words beside it in one line of six).
    const double letterHeight = markerBand.Height() * scale;
    const std::int32_t gap = std::max<std::int32_t>(8, static_cast<std::int32_t>(std::lround(4.0 * letterHeight)));
    const std::int32_t markerWidth = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(picture.Width() * scale)));
    TBitmap grey(markerWidth + 2 * gap, line.Height(), TPixelFormat::pf8bit, CreateGrayPalette());
    for (std::int32_t y = 0; y < grey.Height(); ++y)
        std::fill_n(grey.ScanLine(y), grey.Width(), std::uint8_t{255});
    // Each pixel of the separator takes the marker pixel under its centre.
    const double markerBase = markerBand.Bottom + 1;
    for (std::int32_t y = 0; y < grey.Height(); ++y) {
        const double sy = markerBase + (y + 0.5 - baseLine) / scale;
        if (sy < 0 || sy >= picture.Height())
            continue;
        const std::uint8_t* src = picture.ScanLine(static_cast<std::int32_t>(sy));
        std::uint8_t* dst = grey.ScanLine(y) + gap;
        for (std::int32_t x = 0; x < markerWidth; ++x) {
            const auto sx = std::min<std::int32_t>(picture.Width() - 1, static_cast<std::int32_t>((x + 0.5) / scale));
            dst[x] = src[sx];
        }
    }
    return ToLineImageFormat(grey, line);
}

void EnhanceLineImage(const std::string& file)
{
    TBitmap line = TBitmap::FromFile(file);
    // Line images are 8-bit; any other gets the grey 8-bit form first.
    if (line.PixelFormat() != TPixelFormat::pf8bit || line.Palette().empty())
        line = ConvertToGray8(line);
    const TBitmap separator = FitSeparator(TBitmap::FromBytes(DemiScanPicture()), line);
    BuildTripleLineImage(line, separator).SaveToFile(file);
}

} // namespace pl
