// Decoding of one sensor line into cells, with the repairs the pen's data
// needs (status nibbles, marker lines, mirrored lines, blanked start).
#include "BitOrder.h"
#include "ScanContext.h"

#include <algorithm>

namespace ovscan {

namespace {

// 16-byte lines: a half-cell is two pixels, ink when either is, except that
// the first and last pixel alone (nibble 9) count as noise.
const int16_t kCell16[16] = {0x00, 0x0F, 0x0F, 0x0F, 0xF0, 0xFF, 0xFF, 0xFF,
                             0xF0, 0x00, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF};
// 26-byte lines: a half-cell is four pixels, ink when two neighbours are.
const int16_t kHalf26[16] = {0, 0, 0, 0xF, 0, 0, 0xF, 0xF, 0, 0, 0, 0xF, 0xF, 0xF, 0xF, 0xF};

void mirror(uint8_t* line, int length)
{
    std::reverse(line, line + length);
    for (int b = 0; b < length; ++b)
        line[b] = reversedBits(line[b]);
}

uint8_t testPattern(int i, int line, int cells)
{
    if (line > 635 || i < 8 || i > cells - 8)
        return 0;
    int m = line % 100;
    if (i == 8)
        return m >= 39 ? 0xFF : 0;
    if (line < 300)
        return m == 99 ? 0xFF : 0;
    return m >= 80 ? 0xFF : 0;
}

} // namespace

void ScanContext::decodeLine(int line)
{
    // The line appended after the swipe is paper, whatever the polarity.
    if (blankAppended_ && line == blankLine_) {
        std::fill(cur_, cur_ + 32, int16_t{0});
        return;
    }
    uint8_t* bytes = input_ + line * lineLen_;
    const bool shortLines = lineLen_ == 16;
    markerLine_ = false;
    if (shortLines && !(debugFlags_ & 0x20) && !(algFlags_ & 0x02)) {
        decodeShortLine(line, bytes);
        return;
    }
    for (int i = 0; i < cells_; ++i) {
        const int b = shortLines ? i / 2 : i;
        if ((options_ & 0x02) && line < 50)
            bytes[b] = 0;
        if (shortLines && i == 0) {
            if (options_ & 0x02) {
                int status = bytes[0] & 0x0F;
                markerLine_ = !(status == 0 || status == 0x0C || status == 0x0E);
                if (!markerLine_ && line >= 50 && (options_ & 0x08))
                    mirror(bytes, 16);
            } else {
                markerLine_ = bytes[0] == 0xAA;
            }
        }
        if (shortLines && markerLine_ && i >= 2 && i % 2 == 0)
            bytes[b] = input_[lastDataLine_ * 16 + b];
        if (debugFlags_ & 0x20)
            bytes[b] = testPattern(i, line, cells_);
        int v = bytes[b];
        if (polarity_ == 1)
            v ^= 0xFF;
        if ((algFlags_ & 0x02) && !(options_ & 0x01)) {
            int d = i - cells_ / 2;
            if (d > 3 || d < -4) {
                v = 0;
                if (debugFlags_ & 0x200)
                    bytes[b] = 0;
            }
        }
        int16_t value;
        if (!shortLines) {
            value = static_cast<int16_t>(kHalf26[v & 0x0F] + 16 * kHalf26[v >> 4]);
        } else if (i % 2 == 0) {
            if (i == 0) {
                value = 0;
                if (!markerLine_) {
                    bytes[0] &= 0xF0;
                    lastDataLine_ = line;
                }
            } else {
                value = kCell16[v & 0x0F];
            }
        } else if (i == 31) {
            value = 0;
            bytes[15] &= 0x0F;
        } else {
            value = kCell16[v >> 4];
        }
        cur_[i] = value;
    }
}

// The same decoding for 16-byte lines without test pattern or barcode
// window, with the per-cell conditions taken out of the loop.
void ScanContext::decodeShortLine(int line, uint8_t* bytes)
{
    if ((options_ & 0x02) && line < 50)
        std::fill(bytes, bytes + 16, uint8_t{0});
    if (options_ & 0x02) {
        const int status = bytes[0] & 0x0F;
        markerLine_ = !(status == 0 || status == 0x0C || status == 0x0E);
        if (!markerLine_ && line >= 50 && (options_ & 0x08))
            mirror(bytes, 16);
    } else {
        markerLine_ = bytes[0] == 0xAA;
    }
    if (markerLine_) {
        const uint8_t* last = input_ + lastDataLine_ * 16;
        for (int b = 1; b < 16; ++b)
            bytes[b] = last[b];
    } else {
        bytes[0] &= 0xF0;
        lastDataLine_ = line;
    }
    const int flip = polarity_ == 1 ? 0xFF : 0;
    cur_[0] = 0;
    cur_[1] = kCell16[(bytes[0] ^ flip) >> 4];
    for (int b = 1; b < 15; ++b) {
        const int v = bytes[b] ^ flip;
        cur_[2 * b] = kCell16[v & 0x0F];
        cur_[2 * b + 1] = kCell16[v >> 4];
    }
    cur_[30] = kCell16[(bytes[15] ^ flip) & 0x0F];
    cur_[31] = 0;
    bytes[15] &= 0x0F;
}

} // namespace ovscan
