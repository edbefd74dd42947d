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
// in black on white; it separates the three copies of an enhanced line.
const Bytes& DemiScanPicture();

// Triples the line image in `file` in place: line, separator, line,
// separator, line. Throws EPLError when the file cannot be read or written.
void EnhanceLineImage(const std::string& file);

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
