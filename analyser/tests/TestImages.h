// Small pictures for the analyser tests: a grid of pixel values and the
// bitmap files built from it.
#pragma once

#include "Analysers.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lstest {

// h rows of w values, top row first.
struct Grid {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> v;

    Grid(int32_t w, int32_t h, uint8_t fill = 0)
        : width(w), height(h), v(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill)
    {
    }
    uint8_t& at(int32_t row, int32_t column) { return v.at(static_cast<std::size_t>(row * width + column)); }
    uint8_t at(int32_t row, int32_t column) const { return v.at(static_cast<std::size_t>(row * width + column)); }
    // Rows [top, bottom) and columns [left, right) set to value.
    void fill(int32_t top, int32_t bottom, int32_t left, int32_t right, uint8_t value);
    linesense::Plane plane() const { return {v.data(), width, height}; }
};

// The headers and data of one bitmap file.
struct BmpLayout {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitCount = 1;
    uint32_t compression = 0;
    uint32_t headerSize = 40;   // 40 or 64 Windows, 12 OS/2
    uint32_t coloursUsed = 0;
    std::vector<uint32_t> palette; // 0x00RRGGBB, written as the header asks
    uint32_t extraGap = 0;         // bytes between the palette and the pixels
    std::vector<uint8_t> data;     // the pixel data as stored
};
std::vector<uint8_t> bmpBytes(const BmpLayout& layout);

// A 1-bit file of the grid (value 1 = palette index 1) with the black and
// white palette of a raw scan.
std::vector<uint8_t> oneBitBmp(const Grid& grid);

void writeBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);

} // namespace lstest
