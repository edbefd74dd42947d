#pragma once

// The text manager's built-in pictures, BMP file images made at build time.

#include "PLGraphics.h"
#include "PLStageFiles.h"

#include <span>
#include <string>
#include <vector>

namespace pl {

// "INIT_SCAN": 563 x 128 pixels, 24 bits per pixel, the words "Initial scan"
// in black on white; the warm-up recognition reads it.
const Bytes& InitScanPicture();

// "DEMI_SCAN": 255 x 80 pixels, 8 bits per pixel, the marker text "c*A@b"
// in a monospaced font
// in black on white; it separates the three copies of an enhanced line.
const Bytes& DemiScanPicture();

// Triples the line image in `file` in place: line, separator, line,
// separator, line, the separator being the marker fitted to the line
// (FitSeparator). Throws EPLError when the file cannot be read or written.
void EnhanceLineImage(const std::string& file);

// Rows Top..Bottom of an image; empty when Bottom < Top.
struct TInkBand {
    std::int32_t Top = 0;
    std::int32_t Bottom = -1;
    bool Valid() const { return Bottom >= Top; }
    std::int32_t Height() const { return Bottom - Top + 1; }
};

// The band of a line's small letters: the rows holding at least a third of
// the ink of the fullest row (dark means below the middle grey). Empty for
// a picture without ink.
TInkBand CoreInkBand(const TBitmap& image);

// The separator of a line: the marker picture scaled so that its small
// letters are as tall as the line's and stand on the line's base line,
// with a blank gap of four letter heights on either side; as
// high as the line, with the line's palette. A line without ink gets the
// marker at its own size. Throws EPLError when the marker has no ink or the
// line is no 8-bit image.
TBitmap FitSeparator(const TBitmap& marker, const TBitmap& line);

// The separator as an 8-bit image with the line image's palette: each of
// its pixels becomes the line's darkest or lightest entry, whichever is
// nearer. `line` must be an 8-bit image.
TBitmap ToLineImageFormat(const TBitmap& separator, const TBitmap& line);

// 3W + 2S wide, as high as the line, 8 bits per pixel with the line's
// palette: each row r is line row r, separator row r, line row r, separator
// row r, line row r; rows below the separator's height repeat its last row.
// Both images must be 8-bit.
TBitmap BuildTripleLineImage(const TBitmap& line, const TBitmap& separator);

} // namespace pl
