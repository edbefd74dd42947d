// Specks of the sensor (dust, paper fibres, noisy pixels): an ink pixel with
// no ink among its eight neighbours (its own line and the lines before and
// after) is paper, and so are two ink pixels that touch each other and
// nothing else (a worn sensor flips pixels at random, and now and then two
// side by side); a paper pixel whose eight neighbours are all ink is ink.
// Printed marks are never one or two pixels: a full stop or the dot of an
// "i" of the smallest text the pen reads is two pixels or more across and is
// seen in two lines or more, so it keeps its shape.
//
// The lines are cleaned once, before pass 1 (see Pauses.cpp), in the input
// buffer, so that the regions, the row runs, the stall counter, the line
// image and raw.bmp all see the cleaned lines. They are cleaned as they came
// in, before any is mirrored: a single pixel stays a single pixel when its
// line is turned.
#include "ScanContext.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace ovscan {

namespace {

using Mask = uint64_t[kSpeckWords];

// Pixel p of a line is bit p % 64 of word p / 64.
void load(const uint8_t* bytes, int length, Mask out)
{
    static_assert(std::endian::native == std::endian::little);
    std::memset(out, 0, sizeof(Mask));
    std::memcpy(out, bytes, static_cast<size_t>(length));
}

// Pixel p moved to p + 1 (toward) and to p - 1 (back), across words.
void shiftUp(const Mask in, Mask out)
{
    for (int w = kSpeckWords - 1; w >= 0; --w)
        out[w] = (in[w] << 1) | (w > 0 ? in[w - 1] >> 63 : 0);
}

void shiftDown(const Mask in, Mask out)
{
    for (int w = 0; w < kSpeckWords; ++w)
        out[w] = (in[w] >> 1) | (w + 1 < kSpeckWords ? in[w + 1] << 63 : 0);
}

} // namespace

bool ScanContext::textLinesCleaned() const
{
    // Text lines only: barcode mode, the pass-through of raw lines and the
    // test pattern see every pixel.
    return !(algFlags_ & 0x22) && !(debugFlags_ & 0x20);
}

void ScanContext::pixelsInUse(uint64_t* mask) const
{
    // 16-byte lines never use pixels 0..3 and 124..127.
    if (lineLen_ == 16) {
        mask[0] = ~uint64_t{0xF};
        mask[1] = ~uint64_t{0} >> 4;
        mask[2] = mask[3] = 0;
        return;
    }
    for (int w = 0; w < kSpeckWords; ++w) {
        const int bits = std::clamp(bits_ - 64 * w, 0, 64);
        mask[w] = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    }
}

bool ScanContext::markerLine(int line) const
{
    // Marker lines of 16-byte pens show the last data line when decoded.
    const uint8_t* bytes = input_ + line * lineLen_;
    if (lineLen_ != 16 || ((options_ & 0x02) && line < 50))
        return false;
    if (options_ & 0x02) {
        const int status = bytes[0] & 0x0F;
        return !(status == 0 || status == 0x0C || status == 0x0E);
    }
    return bytes[0] == 0xAA;
}

int ScanContext::repairedLine(int line, const uint8_t* lastData, uint8_t* out) const
{
    // The repairs of decoding that change what a line shows, made on a copy:
    // the blanked start and marker lines (which show the last data line).
    // Mirroring is left out: it turns every data line alike, and neither the
    // specks nor the equality of two lines depend on it.
    std::memcpy(out, input_ + line * lineLen_, static_cast<size_t>(lineLen_));
    if ((options_ & 0x02) && line < 50) {
        std::memset(out, 0, static_cast<size_t>(lineLen_));
        return kDataLine;
    }
    if (markerLine(line)) {
        std::memcpy(out + 1, lastData + 1, 15);
        return 0;
    }
    return kDataLine;
}

void ScanContext::singleNeighbour(const uint64_t* before, const uint64_t* cur, const uint64_t* after,
                                  uint64_t* single)
{
    // Pixel p's neighbours in word w: its own word shifted by one either
    // way, with the bit carried over from the word beside.
    auto up = [](const uint64_t* m, int w) { return (m[w] << 1) | (w > 0 ? m[w - 1] >> 63 : 0); };
    auto down = [](const uint64_t* m, int w) { return (m[w] >> 1) | (w + 1 < kSpeckWords ? m[w + 1] << 63 : 0); };
    for (int w = 0; w < kSpeckWords; ++w) {
        if (cur[w] == 0) {
            single[w] = 0;
            continue;
        }
        // The eight neighbours counted up to two, bit by bit: `one` holds
        // the lowest bit of the count, `more` whether it reached two.
        uint64_t one = 0;
        uint64_t more = 0;
        for (const uint64_t m : {before[w], up(before, w), down(before, w), after[w], up(after, w), down(after, w),
                                 up(cur, w), down(cur, w)}) {
            more |= one & m;
            one ^= m;
        }
        single[w] = cur[w] & one & ~more;
    }
}

void ScanContext::speckChanges(const uint64_t* const* lines, const uint64_t* const* single, const uint64_t* inUse,
                               uint64_t* change)
{
    const uint64_t* before = lines[0];
    const uint64_t* cur = lines[1];
    const uint64_t* after = lines[2];
    // Only ink that neither neighbouring line has at the same pixel can be
    // lone, only paper that both have can be a hole, and only ink that
    // touches one other inked pixel alone can be half of a pair.
    uint64_t candidates = 0;
    for (int w = 0; w < kSpeckWords; ++w)
        candidates |= (cur[w] & ~before[w] & ~after[w]) | (~cur[w] & inUse[w] & before[w] & after[w])
                      | single[1][w];
    if (candidates == 0) {
        std::memset(change, 0, sizeof(Mask));
        return;
    }
    // Neighbours: three pixels in the line before and after, and the two
    // pixels beside in this line.
    Mask around;
    Mask both;
    Mask pairs;
    for (int w = 0; w < kSpeckWords; ++w) {
        around[w] = before[w] | after[w];
        both[w] = before[w] & after[w];
        pairs[w] = single[0][w] | single[2][w];
    }
    Mask aroundUp;
    Mask aroundDown;
    Mask curUp;
    Mask curDown;
    Mask bothUp;
    Mask bothDown;
    Mask pairsUp;
    Mask pairsDown;
    Mask singleUp;
    Mask singleDown;
    shiftUp(around, aroundUp);
    shiftDown(around, aroundDown);
    shiftUp(cur, curUp);
    shiftDown(cur, curDown);
    shiftUp(both, bothUp);
    shiftDown(both, bothDown);
    shiftUp(pairs, pairsUp);
    shiftDown(pairs, pairsDown);
    shiftUp(single[1], singleUp);
    shiftDown(single[1], singleDown);
    for (int w = 0; w < kSpeckWords; ++w) {
        const uint64_t lone = cur[w] & ~(around[w] | aroundUp[w] | aroundDown[w] | curUp[w] | curDown[w]);
        const uint64_t hole = ~cur[w] & inUse[w] & curUp[w] & curDown[w] & both[w] & bothUp[w] & bothDown[w];
        // Two inked pixels that touch each other and nothing else.
        const uint64_t pair =
            single[1][w] & (pairs[w] | pairsUp[w] | pairsDown[w] | singleUp[w] | singleDown[w]);
        change[w] = lone | hole | pair;
    }
}

void ScanContext::clearSpecks(int line, int kind, const uint64_t* const* lines, const uint64_t* const* single,
                              uint64_t* cur)
{
    Mask change;
    speckChanges(lines, single, inUse_, change);
    uint64_t any = 0;
    for (int w = 0; w < kSpeckWords; ++w) {
        any |= change[w];
        cur[w] ^= change[w];
    }
    // Marker lines take their bytes from the last data line when decoded.
    if (any != 0 && (kind & kDataLine))
        flipPixels(line, change);
}

void ScanContext::flipPixels(int line, const uint64_t* change)
{
    uint8_t flips[8 * kSpeckWords];
    std::memcpy(flips, change, sizeof flips);
    uint8_t* bytes = input_ + line * lineLen_;
    for (int b = 0; b < lineLen_; ++b)
        bytes[b] ^= flips[b];
}

void ScanContext::inkOf(const uint8_t* bytes, const uint64_t* inUse, uint64_t* ink) const
{
    load(bytes, lineLen_, ink);
    const uint64_t flip = polarity_ == 1 ? ~uint64_t{0} : 0;
    for (int w = 0; w < kSpeckWords; ++w)
        ink[w] = (ink[w] ^ flip) & inUse[w];
}

} // namespace ovscan
