#pragma once

// The product's one bitmap class with its own BMP reader and writer, and the
// palettes the programs give their bitmaps.
//
// A TBitmap holds an uncompressed picture of 1, 8 or 24 bits per pixel, top
// row first, each row padded to a multiple of four bytes exactly as a BMP
// file stores it, so that a row can be written to or read from a file in one
// block. 1-bit rows hold the leftmost pixel in the most significant bit;
// 24-bit pixels are blue, green, red.
//
// The reader takes uncompressed files with a 40-, 108- or 124-byte info
// header, stored bottom-up or top-down. Everything a file says about itself
// (header size, dimensions, palette, pixel offset) is checked against the
// bytes that are really there before any picture memory is allocated; a file
// that does not hold together throws EPLError "Invalid bitmap: <reason>".
//
// The writer emits "BM", the 14-byte file header, a 40-byte info header, the
// palette (4 bytes per entry: blue, green, red, flags) and the rows; nothing
// else. Row order, resolution and the palette come from the bitmap, so a file
// read and written again is the same file byte for byte when it was written
// by this writer or laid out the same way.

#include "PLUtilFunctions.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace pl {

struct TPaletteEntry {
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;
    std::uint8_t Flags = 0;
    friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};
using TPalette = std::vector<TPaletteEntry>;

// 256 entries, entry i = (i, i, i): the palette of every 8-bit image the
// post-processor writes. A new palette at every call.
TPalette CreateGrayPalette();
// Two entries: 0 black, 1 white; the palette of the 1-bit line and scan
// images.
TPalette CreateMonochromePalette();

enum class TPixelFormat : std::uint8_t { pf1bit = 1, pf8bit = 8, pf24bit = 24 };

class TBitmap {
public:
    // The largest picture the class holds (pixel bytes); larger dimensions
    // throw EPLError before anything is allocated.
    static constexpr std::size_t MaxPixelBytes = std::size_t(1) << 30;

    // An empty 8-bit bitmap, 0 x 0.
    TBitmap() = default;
    // A bitmap of the given size whose pixel bytes are all 0. 1- and 8-bit
    // bitmaps get the palette given (which may be empty). Throws EPLError for
    // a negative size or one beyond MaxPixelBytes.
    TBitmap(std::int32_t width, std::int32_t height, TPixelFormat format, TPalette palette = {});

    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    TPixelFormat PixelFormat() const { return format_; }
    int BitsPerPixel() const { return static_cast<int>(format_); }
    bool Empty() const { return width_ == 0 || height_ == 0; }

    // Bytes per row including the padding to a multiple of four.
    std::size_t RowStride() const { return stride_; }
    // Row y, top row first, RowStride() bytes; throws EPLError
    // "Range check error" outside 0 .. Height()-1.
    std::uint8_t* ScanLine(std::int32_t y);
    const std::uint8_t* ScanLine(std::int32_t y) const;
    // All rows, top row first.
    std::span<std::uint8_t> Pixels() { return pixels_; }
    std::span<const std::uint8_t> Pixels() const { return pixels_; }

    // The palette index of a 1- or 8-bit pixel; throws EPLError
    // "Range check error" outside the picture or for a 24-bit bitmap.
    std::uint8_t PixelIndex(std::int32_t x, std::int32_t y) const;
    void SetPixelIndex(std::int32_t x, std::int32_t y, std::uint8_t index);

    const TPalette& Palette() const { return palette_; }
    // At most 2^bits entries; throws EPLError otherwise. Ignored (cleared)
    // for 24-bit bitmaps.
    void SetPalette(TPalette palette);

    // How the rows are stored in a file: bottom-up (the usual order) unless
    // set. Kept from a file that was read.
    bool TopDown = false;
    // Resolution fields of the file, pixels per metre; kept from a file.
    std::int32_t XPelsPerMeter = 0;
    std::int32_t YPelsPerMeter = 0;

    // Replaces the picture by the BMP file image / file. Throws EPLError
    // "Invalid bitmap: <reason>" for a file that does not hold together, or
    // EPLError with the system's reason when the file cannot be read; the
    // bitmap is unchanged then.
    void LoadFromBytes(std::span<const std::uint8_t> file);
    void LoadFromFile(const std::filesystem::path& path);
    static TBitmap FromBytes(std::span<const std::uint8_t> file);
    static TBitmap FromFile(const std::filesystem::path& path);

    // The BMP file image of the picture.
    std::vector<std::uint8_t> SaveToBytes() const;
    // Writes the file, replacing any file there, through a temporary file in
    // the same folder renamed into place, so a reader never sees half a
    // file. Throws EPLError with the system's reason.
    void SaveToFile(const std::filesystem::path& path) const;

    friend bool operator==(const TBitmap&, const TBitmap&) = default;

private:
    // File header, info header and palette.
    std::vector<std::uint8_t> HeaderBytes() const;
    // Row i in the order the file stores them.
    const std::uint8_t* FileRow(std::int32_t i) const;

    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    TPixelFormat format_ = TPixelFormat::pf8bit;
    std::size_t stride_ = 0;
    TPalette palette_;
    std::vector<std::uint8_t> pixels_;
};

// Bytes per row of a BMP file: width x bits, padded to a multiple of 4.
std::size_t BmpRowStride(std::int64_t width, int bitsPerPixel);

// An 8-bit copy of any bitmap with the grey palette: each pixel becomes the
// grey level of its colour, (red x 77 + green x 150 + blue x 29) / 256
// rounded, so black is 0 and white 255.
TBitmap ConvertToGray8(const TBitmap& bitmap);

} // namespace pl
