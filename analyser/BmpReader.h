// The analyser's own reader of Windows and OS/2 bitmap files: 1, 4 and 8 bits
// with a palette (4 and 8 bits also run-length encoded), 24 and 32 bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace linesense {

enum BmpKind : int32_t {
    kPaletteIndexed = 0,
    kRgb24 = 1,
    kRgb32 = 9,
};

struct BmpImage {
    // w x h palette indices (up to 8 bits per pixel) or w x h x 3 bytes red,
    // green, blue (24 and 32 bits), top row first.
    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    int32_t kind = kPaletteIndexed;
    int32_t bitCount = 0;
    std::array<uint8_t, 256> red{};
    std::array<uint8_t, 256> green{};
    std::array<uint8_t, 256> blue{};
};

// The largest picture the reader allocates, in pixels. A raw scan has 128 or
// 208 rows and at most about 16,000 columns; a header that claims more is
// treated like a picture that cannot be allocated.
inline constexpr int64_t kMaxBmpPixels = int64_t{1} << 24;

// Loads a bitmap file. Returns false when the file cannot be opened or the
// pixel buffer cannot be allocated (including a negative width or height and
// a picture above kMaxBmpPixels). Malformed headers and truncated or damaged
// pixel data still load: what could not be decoded stays 0.
bool LoadBmp(const char* path, BmpImage& image);

// The same from bytes in memory (for tests and the fuzz harness).
bool LoadBmpFromMemory(const uint8_t* data, std::size_t size, BmpImage& image);

} // namespace linesense
