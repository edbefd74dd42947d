// The barcode reader of the scan-line library: the state it gathers in pass 1
// and the two decoders that pass 2 runs over the element widths.
//
// Elements alternate bar, space, bar, ... A decoder writes one block of
// `count` bytes: the class of every element in reading order after a
// success (10, 20, 30, 40: one to four modules, or narrow and wide; 15, 25,
// 35: either neighbour), else 255, a status and the index of the failing
// character in its first three bytes.
#pragma once

#include <cstdint>

namespace ovscan {

constexpr int kBarRows = 16; // central rows seen across the bars
constexpr int kBarRunCapacity = 498; // entries per central row
constexpr int kMaxElements = 2048; // more than any swipe the input buffer holds
constexpr int kSpaceBins = 64;
constexpr int kBarcodeStrokes = 500; // the stroke table's size

// Decoder block statuses.
enum : uint8_t {
    kBlockNotTried = 1,
    kBlockNoCharacter = 2,
    kBlockAmbiguous = 4, // several characters, or a wrong start
    kBlockFailed = 255,
};

// The public symbologies, in the alphabet order the classes are matched in.
// Code 39: 43 characters and the start/stop "*"; a pattern has bit 8 for the
// first element down to bit 0 for the ninth, set = wide.
constexpr const char kCode39Alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. *$/+%";
constexpr int kCode39Characters = 44;
constexpr int kCode39Start = 39; // "*"
extern const uint16_t kCode39Patterns[kCode39Characters];

// Code 93: 43 characters, the four shift characters (indexes 43..46), and
// the start/stop character (index 47); widths in modules, bar first.
constexpr const char kCode93Alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
constexpr int kCode93Characters = 47;
constexpr int kCode93Start = 47;
extern const uint8_t kCode93Widths[kCode93Characters + 1][6];

// The element widths of one read: 16-bit widths for the decoders and the
// bytes the caller sees. A read in the reversed direction that succeeds
// turns both round, so that they end in reading order.
struct ElementRow {
    int16_t* widths;
    uint8_t* bytes;
    int count;
};

// Both try the elements as stored, then reversed, and stop at the first
// direction that reads. They answer whether a direction read.
bool decodeCode39(const ElementRow& row, uint8_t* block);
bool decodeCode93(const ElementRow& row, uint8_t* block, bool proportionalOnly);

// One bar run of a central row: a bar (start line, end line) with end >= 1,
// or the gap after a bar (its end line, minus the next bar's start line).
// A used bar has its first value replaced by -1 - value.
struct BarRun {
    int16_t a;
    int16_t b;
};

// One bar of the cross-section seen along the bars.
struct TrackedBar {
    bool valid = false;
    int16_t start = 0; // first ink row
    int16_t end = 0; // the empty row that closed it
    int16_t lines = 0; // consecutive lines with about the same width
    int32_t widthSum = 0;
    int32_t space[kSpaceBins] = {}; // bin 0: lines; bin d: a space of d rows after the bar
};

struct BarcodeState {
    // Across the bars.
    BarRun runs[kBarRows][kBarRunCapacity] = {};
    int16_t runCount[kBarRows] = {};
    int16_t barWidth[kBarcodeStrokes] = {}; // of the strokes taken as bars
    // Along the bars.
    TrackedBar bars[2];
    int startRow = 0;
    bool done = false;
    // Both.
    int16_t elements[kMaxElements] = {};
    int count = 0;
    bool overflow = false;
    int successes = 0;
};

} // namespace ovscan
