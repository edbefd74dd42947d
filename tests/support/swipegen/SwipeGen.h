#pragma once

// Simulated pen swipes for tests and developer tools.
//
// The generator renders one line of text with FreeType and moves a simulated
// 128-pixel line sensor over it. It produces three things:
//
//   usbBytes      the bytes exactly as the pen sends them over USB: what the
//                 scan manager reads and what a .swipe file of the virtual pen
//                 holds;
//   libraryInput  the same swipe as the scan processor hands it to the
//                 scan-line library's xDataScannedEvent (that is, the raw bytes
//                 of the stage-1 file);
//   truth         what was generated: text, sizes, direction, speed per line.
//
// Byte layout. A swipe is a sequence of sensor lines (columns of the text
// picture), 16 bytes each. Sensor row r (0..127) is held by byte r / 8 of the
// line; a set bit is paper, a clear bit is ink.
//   - In sensor order (libraryInput, and the wire of a "0012" pen) row 8i + k
//     is bit 7 - k of byte i.
//   - A "0014" pen sends every byte with its bit order reversed: row 8i + k is
//     bit k of byte i.
//   - Rows 0..3 carry no picture but the line's status nibble; its value s is
//     the low nibble of byte 0 once a byte has bit k = row 8i + k, i.e. on the
//     wire of a "0014" pen bit j of s is row j. Status 0, 0xC and 0xE mark a
//     data line.
// The scan manager reverses the bits of a "0014" pen's bytes and clears rows
// 0..3 (the status nibble) of every line; the scan processor hands these bytes
// on unchanged. libraryInput is therefore usbBytes in sensor order with the
// high nibble of every line's byte 0 cleared.
//
// Orientation. For a left-to-right swipe the first lines see the left end of
// the text and sensor row 0 is on the side of the top of the text. A
// right-to-left swipe is the exact 180-degree turn of that picture: lines come
// in reverse order and row r becomes row 127 - r. Ink always stays within
// sensor rows 8..119 (unless the pen drifts off the line, offLineRows; a grey
// strip's ink in rows 4..127), and every swipe starts with at least 60 paper
// lines (the library blanks the first 50).
//
// Everything is deterministic for a given set of options, seed included.

#include "swipegen/BarcodeSymbol.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace swipegen {

enum class Direction { LeftToRight, RightToLeft };

// The two pen models, named by their USB product ids.
enum class PenType {
    P0012, // bytes in sensor order
    P0014, // every byte bit-reversed (the virtual pen's default product)
};

// The pen stands still for `lines` sensor lines when it reaches text column
// `atPixel` (image pixels from the left edge of the text's ink).
struct Stall {
    double atPixel = 0;
    int lines = 0;
};

// A sudden change of speed: between text columns atPixel and
// atPixel + lengthPixels the lines per pixel are multiplied by `factor`
// (below 1 the pen rushes, above 1 it drags).
struct Jerk {
    double atPixel = 0;
    double lengthPixels = 0;
    double factor = 1;
};

inline constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr int kSensorRows = 128;
inline constexpr int kBytesPerLine = 16;
inline constexpr int kFirstInkRow = 8;
inline constexpr int kLastInkRow = 119;
inline constexpr int kMinLeadLines = 60;

// A grey picture of kSensorRows rows (a line cut from a rendered page, with
// whatever of the lines above and below falls into it), row-major, 0 black
// to 255 white; a pixel darker than `threshold` is ink.
struct GreyStrip {
    int width = 0;
    std::vector<std::uint8_t> grey; // kSensorRows x width
    int threshold = 128;
};

// Reads a binary 8-bit PGM file (P5) of kSensorRows rows. Throws
// std::runtime_error when the file cannot be read or is not such a picture.
GreyStrip readPgmStrip(const std::string& path);

struct SwipeOptions {
    std::string text = "Hello world"; // UTF-8
    std::string fontPath = kDefaultFont;
    // Height of a capital letter ('H') in sensor pixels; the font is scaled
    // so that its capitals are this tall (the rendered height may differ by a
    // pixel; truth.capHeightPx has the measured value).
    int charHeightPx = 32;

    // Speed in sensor lines per image pixel (the pen's resolution equals the
    // picture's, so 3 means every pixel column is seen about 3 times).
    double linesPerPixel = 3.0;
    // When not empty: lines per pixel at evenly spaced points along the path,
    // in the order the pen travels, linearly interpolated; replaces
    // linesPerPixel. One value is a constant speed.
    std::vector<double> speedProfile;
    // Smooth random speed variation, relative (0.2 = up to +-20 %), from seed.
    double speedJitter = 0;
    // A slow swing of the speed, as an uneven hand speeds up and slows down
    // along a line: relative amplitude, 0 <= speedSwing < 1 (0.5 = the
    // speed swings between half and one and a half times its value). Knots
    // every swingKnotPixels image pixels lie by turns above and below the
    // speed (the first one's side drawn from seed), each at a random 50..100 %
    // of the amplitude, joined by half cosines; it multiplies the speed as the
    // jitter does, from a random stream of its own.
    double speedSwing = 0;
    double swingKnotPixels = 100;
    std::vector<Stall> stalls;
    std::vector<Jerk> jerks;

    // The text moves by this many sensor rows between the start and the end
    // of the text (positive: towards higher rows of a left-to-right swipe).
    double driftRows = 0;
    // The pen drifts off the line: the text moves by this many sensor rows
    // more between the start and the end of the text, starting where it
    // would start without them, and may leave the sensor window; ink beyond
    // rows 4..127 is not seen. Without it the text must stay within rows
    // 8..119.
    double offLineRows = 0;
    // The pen held at an angle: the sensor samples the text along a line
    // leaning by this many degrees from the vertical (positive: the bottom of
    // the text is seen ahead of its top).
    double slantDegrees = 0;
    // Probability that a pixel of rows 8..119 flips (paper <-> ink) in the
    // lines that cross the text.
    double noise = 0;
    // Sensor specks (dust, paper fibres, dead or hot pixels): the probability
    // that a pixel of rows 4..127 flips (paper <-> ink) in any line of the
    // swipe, paper lines included. A speck is never placed next to another
    // (in its own line or the lines before and after), so each is a single
    // pixel: 0.005 flips about one pixel in 200.
    double speckle = 0;
    // A noisy sensor: the probability that a pixel of rows 4..127 flips
    // (paper <-> ink) in any line of the swipe, paper lines and the lines of
    // a stall included, each pixel on its own (two flips may touch), from a
    // random stream of its own: the lines of a pen standing still are then
    // never quite equal. 0..0.5.
    double flips = 0;

    Direction direction = Direction::LeftToRight;
    int leadLines = 80;   // paper lines before the text, at least 60
    int trailLines = 40;  // paper lines after it
    // Sensor row of the top of the text's ink at the start of the text; -1
    // centres the text (drift included) on the sensor. For a right-to-left
    // swipe, topRow and driftRows describe the left-to-right picture before
    // its turn.
    int topRow = -1;

    PenType pen = PenType::P0014;
    int statusNibble = 0xE; // 0..15, sent in every line
    std::uint64_t seed = 1;

    // When set, a bar-code symbol takes the place of the text (text, font
    // and character height are not used). Along the bars the symbol's drift
    // is chosen to carry every bar past the middle row; driftRows adds to
    // it and topRow, when given, places its first bar.
    std::optional<BarcodeOptions> barcode;

    // When set, the strip takes the place of the rendered text: its row r is
    // sensor row r (rows 0..3 carry the status nibble and see nothing), its
    // column 0 is text column 0 for the stalls, and ink may lie in any row
    // from 4 on, as the neighbouring lines of a page do. `text` is only the
    // ground truth (it may be empty); font and character height are not used.
    std::optional<GreyStrip> strip;
};

struct GroundTruth {
    std::string text;
    std::string fontPath;
    Direction direction = Direction::LeftToRight;
    PenType pen = PenType::P0014;
    int statusNibble = 0;
    std::uint64_t seed = 0;

    // Measured on the rendered glyphs 'H' and 'x', in sensor pixels, and in
    // the half-cell rows of the library's text band (two pixels each). The
    // band's height is bottom row - top row of the half-cells a glyph covers:
    // pixels / 2, or, for an even number of pixels, possibly one less
    // (depending on where the glyph starts).
    int charHeightPx = 0; // as requested
    int capHeightPx = 0;
    int capHeightRows = 0;
    int xHeightPx = 0;
    int xHeightRows = 0;

    int textWidthPx = 0;  // width of the rendered text's ink, image pixels
    int textHeightPx = 0; // height of its ink (ascenders to descenders)

    std::size_t lines = 0;       // sensor lines in the swipe
    std::size_t leadLines = 0;   // paper lines before the first ink line
    std::size_t firstInkLine = 0;
    std::size_t lastInkLine = 0;
    int inkTopRow = 0;           // the extreme sensor rows that carry ink
    int inkBottomRow = 0;

    // Per sensor line, in the order the pen sends them:
    // the lines per image pixel at that moment (0 = the pen stood still) and
    // the pen's position on the text (image pixels from the left edge of the
    // ink, where sensor row 64 samples it).
    std::vector<double> linesPerPixel;
    std::vector<double> penX;

    // Bar-code swipes: the symbol's characters (start, data, checks, stop;
    // see BarcodeSymbol.h) and its elements in modules, bar first.
    std::string barcodeCharacters;
    std::vector<double> barcodeModules;
};

struct Swipe {
    std::vector<std::uint8_t> usbBytes;
    std::vector<std::uint8_t> libraryInput;
    GroundTruth truth;
};

// Generates one swipe. Throws std::invalid_argument for options out of range
// (including text that would leave sensor rows 8..119, and text with a
// character the font has no glyph for) and
// std::runtime_error when the font cannot be used.
Swipe generate(const SwipeOptions& options);

// What the scan manager and the scan processor make of the pen's bytes:
// the bytes in sensor order with rows 0..3 of every whole line cleared.
std::vector<std::uint8_t> libraryInputFromUsb(const std::vector<std::uint8_t>& usbBytes, PenType pen);

// Whether sensor row `row` of line `line` of libraryInput bytes is ink (a
// clear bit; rows 0..3, whose status nibble the scan manager cleared, read as
// ink). Throws std::out_of_range outside the bytes.
bool isInk(const std::vector<std::uint8_t>& libraryInput, std::size_t line, int row);

// The ground truth as JSON text.
std::string truthJson(const GroundTruth& truth);

// Writes the files whose paths are not empty: the library input, the ground
// truth, and last the .swipe bytes (each through a hidden temporary file and a
// rename, so that a virtual pen watching the folder never sees half a swipe).
// Throws std::runtime_error when a file cannot be written.
void writeFiles(const Swipe& swipe, const std::string& swipePath, const std::string& libraryInputPath,
                const std::string& truthPath);

} // namespace swipegen
