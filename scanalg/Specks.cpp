// Single-pixel specks of the sensor (dust, paper fibres, noisy pixels): an
// ink pixel with no ink among its eight neighbours (its own line and the
// lines before and after) is paper, and a paper pixel whose eight
// neighbours are all ink is ink. The repair is made in the input buffer
// after the line's other repairs, so that the regions, the row runs, the
// stall counter and the pictures all see the cleaned line. Printed marks are
// never single pixels: a full stop or the dot of an "i" of the smallest
// text the pen reads is two pixels or more across and is seen in two lines
// or more, so it keeps its shape.
#include "BitOrder.h"
#include "ScanContext.h"

#include <algorithm>
#include <cstring>

namespace ovscan {

namespace {

using Mask = uint64_t[kSpeckWords];

void load(const uint8_t* bytes, int length, Mask out)
{
    uint8_t padded[8 * kSpeckWords] = {};
    std::memcpy(padded, bytes, static_cast<size_t>(length));
    for (int w = 0; w < kSpeckWords; ++w) {
        uint64_t v = 0;
        for (int b = 7; b >= 0; --b)
            v = (v << 8) | padded[8 * w + b];
        out[w] = v;
    }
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

bool ScanContext::specksFiltered() const
{
    // Text lines only: barcode mode, the pass-through of raw lines and the
    // test pattern see every pixel.
    return !(algFlags_ & 0x22) && !(debugFlags_ & 0x20);
}

void ScanContext::pixelsInUse(uint64_t* mask) const
{
    std::memset(mask, 0, sizeof(uint64_t) * kSpeckWords);
    // 16-byte lines never use pixels 0..3 and 124..127.
    const int from = lineLen_ == 16 ? 4 : 0;
    const int to = lineLen_ == 16 ? 124 : bits_;
    for (int p = from; p < to; ++p)
        mask[p / 64] |= uint64_t{1} << (p % 64);
}

bool ScanContext::repairedLine(int line, const uint8_t* lastData, uint8_t* out) const
{
    // The repairs of decoding, made on a copy: blanked start, status nibble,
    // mirroring, marker lines (which take the last data line's bytes).
    std::memcpy(out, input_ + line * lineLen_, static_cast<size_t>(lineLen_));
    if ((options_ & 0x02) && line < 50) {
        std::memset(out, 0, static_cast<size_t>(lineLen_));
        return true;
    }
    if (lineLen_ != 16)
        return true;
    bool marker;
    if (options_ & 0x02) {
        const int status = out[0] & 0x0F;
        marker = !(status == 0 || status == 0x0C || status == 0x0E);
        if (!marker && line >= 50 && (options_ & 0x08)) {
            std::reverse(out, out + 16);
            for (int b = 0; b < 16; ++b)
                out[b] = reversedBits(out[b]);
        }
    } else {
        marker = out[0] == 0xAA;
    }
    if (marker) {
        std::memcpy(out + 1, lastData + 1, 15);
        return false;
    }
    out[0] &= 0xF0;
    return true;
}

bool ScanContext::nextLineAsDecoded(int line, uint8_t* out) const
{
    const int next = line + 1;
    const int present = std::max<int32_t>(pending_, 0) / lineLen_ - cutLines_;
    if (next >= present || next > kMaxLines || (blankAppended_ && next == blankLine_))
        return false;
    // The last data line is this line or the one it copied.
    repairedLine(next, input_ + lastDataLine_ * lineLen_, out);
    return true;
}

void ScanContext::beginSpecks()
{
    std::memset(speckPrev_, 0, sizeof speckPrev_);
}

void ScanContext::speckChanges(const uint64_t* before, const uint64_t* cur, const uint64_t* after,
                               const uint64_t* inUse, uint64_t* change)
{
    // Neighbours: three pixels in the line before and after, and the two
    // pixels beside in this line.
    Mask around;
    Mask both;
    for (int w = 0; w < kSpeckWords; ++w) {
        around[w] = before[w] | after[w];
        both[w] = before[w] & after[w];
    }
    Mask aroundUp;
    Mask aroundDown;
    Mask curUp;
    Mask curDown;
    Mask bothUp;
    Mask bothDown;
    shiftUp(around, aroundUp);
    shiftDown(around, aroundDown);
    shiftUp(cur, curUp);
    shiftDown(cur, curDown);
    shiftUp(both, bothUp);
    shiftDown(both, bothDown);
    for (int w = 0; w < kSpeckWords; ++w) {
        const uint64_t lone = cur[w] & ~(around[w] | aroundUp[w] | aroundDown[w] | curUp[w] | curDown[w]);
        const uint64_t hole = ~cur[w] & inUse[w] & curUp[w] & curDown[w] & both[w] & bothUp[w] & bothDown[w];
        change[w] = lone | hole;
    }
}

void ScanContext::inkOf(const uint8_t* bytes, const uint64_t* inUse, uint64_t* ink) const
{
    load(bytes, lineLen_, ink);
    const uint64_t flip = polarity_ == 1 ? ~uint64_t{0} : 0;
    for (int w = 0; w < kSpeckWords; ++w)
        ink[w] = (ink[w] ^ flip) & inUse[w];
}

void ScanContext::clearSpecks(int line, uint8_t* bytes)
{
    Mask inUse;
    pixelsInUse(inUse);
    Mask cur;
    inkOf(bytes, inUse, cur);
    uint8_t nextBytes[32];
    Mask next = {};
    if (nextLineAsDecoded(line, nextBytes))
        inkOf(nextBytes, inUse, next);
    Mask change;
    speckChanges(speckPrev_, cur, next, inUse, change);
    uint64_t any = 0;
    for (int w = 0; w < kSpeckWords; ++w) {
        any |= change[w];
        speckPrev_[w] = cur[w];
    }
    if (any == 0)
        return;
    for (int b = 0; b < lineLen_; ++b)
        bytes[b] = static_cast<uint8_t>(bytes[b] ^ (change[b / 8] >> (8 * (b % 8))));
}

} // namespace ovscan
