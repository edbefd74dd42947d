/*
 * Builds bitmap file bytes for the analyser tests from a Grid of pixel values stored row by row.
 * oneBitBmp packs a grid into 1-bit rows, bottom row first, and passes them to bmpBytes. bmpBytes
 * writes the file header, a Windows or OS/2 info header, the palette, an optional gap and then the
 * pixel data unchanged. writeBytes saves any such byte vector to disk.
 */
#include "TestImages.h"

#include <fstream>
#include <stdexcept>

namespace lstest {

void Grid::fill(int32_t top, int32_t bottom, int32_t left, int32_t right, uint8_t value)
{
    // An empty range (top >= bottom or left >= right) writes nothing; a cell outside the grid
    // makes at() throw std::out_of_range.
    for (int32_t r = top; r < bottom; ++r)
        for (int32_t c = left; c < right; ++c)
            at(r, c) = value;
}

namespace {
// Writes the low 16 bits of v little-endian; higher bits are dropped.
void put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
} // namespace

std::vector<uint8_t> bmpBytes(const BmpLayout& s)
{
    // Only header sizes 40 and 64 take the Windows layout; any other size, 12 among them, takes
    // the OS/2 layout with 16-bit width and height and 3-byte palette entries.
    const bool windows = s.headerSize == 40 || s.headerSize == 64;
    const uint32_t entry = windows ? 4 : 3;
    // For example, a 40-byte header with two palette entries and no gap gives 14 + 40 + 2 * 4 =
    // 62.
    const uint32_t offset =
        14 + s.headerSize + static_cast<uint32_t>(s.palette.size()) * entry + s.extraGap;
    std::vector<uint8_t> b{'B', 'M'};
    // The file size field is the pixel offset plus the data length.
    put32(b, offset + static_cast<uint32_t>(s.data.size()));
    put32(b, 0);
    put32(b, offset);
    put32(b, s.headerSize);
    if (windows) {
        put32(b, static_cast<uint32_t>(s.width));
        put32(b, static_cast<uint32_t>(s.height));
        put16(b, 1);
        put16(b, s.bitCount);
        put32(b, s.compression);
        put32(b, static_cast<uint32_t>(s.data.size()));
        put32(b, 3790);
        put32(b, 3800);
        put32(b, s.coloursUsed);
        put32(b, 0);
        // The fields above fill 40 bytes, so a 64-byte header gets 24 zero bytes of padding.
        b.resize(b.size() + (s.headerSize - 40), 0);
    } else {
        put16(b, static_cast<uint32_t>(s.width));
        put16(b, static_cast<uint32_t>(s.height));
        put16(b, 1);
        put16(b, s.bitCount);
        // The size field and four 16-bit fields fill 12 bytes; anything past that is zero padding.
        b.resize(b.size() + (s.headerSize - 12), 0);
    }
    // Each 0x00RRGGBB value is written low byte first: blue, green, red.
    for (uint32_t c : s.palette) {
        b.push_back(static_cast<uint8_t>(c));
        b.push_back(static_cast<uint8_t>(c >> 8));
        b.push_back(static_cast<uint8_t>(c >> 16));
        if (windows)
            b.push_back(0);
    }
    b.resize(b.size() + s.extraGap, 0xEE);
    b.insert(b.end(), s.data.begin(), s.data.end());
    return b;
}

std::vector<uint8_t> oneBitBmp(const Grid& g)
{
    BmpLayout s;
    s.width = g.width;
    s.height = g.height;
    s.bitCount = 1;
    s.palette = {0x000000, 0xFFFFFF};
    // Rows are padded to whole 4-byte units: width 33 gives (33 + 31) / 32 * 4 = 8 bytes.
    const std::size_t rowBytes = static_cast<std::size_t>((g.width + 31) / 32 * 4);
    // A positive height in the header means the bottom row is stored first, so the grid is walked
    // from its last row up.
    for (int32_t y = g.height - 1; y >= 0; --y) {
        std::vector<uint8_t> row(rowBytes, 0);
        for (int32_t x = 0; x < g.width; ++x)
            if (g.at(y, x) != 0)
                row[static_cast<std::size_t>(x / 8)] |= static_cast<uint8_t>(0x80u >> (x % 8));
        s.data.insert(s.data.end(), row.begin(), row.end());
    }
    return bmpBytes(s);
}

void writeBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream is checked only after the write, so a failure to open also ends up in this error.
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace lstest
