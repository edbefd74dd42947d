#pragma once

// FreeType rendering of one text line into a 1-bit picture (internal).

#include <cstdint>
#include <string>
#include <vector>

namespace swipegen::detail {

struct InkPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> ink; // row-major, 1 = ink
    bool at(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height && ink[static_cast<std::size_t>(y) * width + x] != 0;
    }
};

struct RenderedLine {
    InkPicture picture; // cropped to the ink
    int capHeightPx = 0;
    int xHeightPx = 0;
};

// Renders `utf8` with the font at `fontPath`, scaled so that a capital 'H' is
// `capHeightPx` pixels tall. Throws std::runtime_error when the font cannot be
// loaded, std::invalid_argument for text that is not UTF-8, holds a character the
// font has no glyph for, or has no ink.
RenderedLine renderLine(const std::string& fontPath, const std::string& utf8, int capHeightPx);

} // namespace swipegen::detail
