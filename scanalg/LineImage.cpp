// Pass 2: the 1-bit line image in the caller's buffer. Every kept line adds
// one column; the window follows the band track, horizontal rules and ink
// outside the line's regions are left out, and leaning text is sheared.
#include "BitOrder.h"
#include "ScanContext.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ovscan {

namespace {

// Halving that keeps every position on the same side of its neighbours.
int half(int v)
{
    return v >> 1;
}

} // namespace

void ScanContext::pass2Start()
{
    drawing_ = false;
    trackA_ = 0;
    regionCursor_ = 0;
    column_ = 0;
    diagnosticBytes_ = 0;
    rulesPos_ = kNoPosition;
    if (trackCount_ == 0) {
        status_ = 2;
        return;
    }
    const int H = H_;
    int slant = slant_;
    if (debugFlags_ & 0x08)
        slant = 1;
    else if (debugFlags_ & 0x10)
        slant = -1;
    imageSlant_ = slant;

    if (debugFlags_ & 0x02) {
        // Diagnostic run: the windows of the lines, one after another.
        width_ = totalLines_;
        height_ = 4 * H + 12;
        drawing_ = lineImage_ != nullptr;
        return;
    }

    const int height = 4 * H + 12;
    const int width = (C_ + 31) / 32 * 32 + (slant == 0 ? 32 : 64);
    const uint64_t bytes = static_cast<uint64_t>(width / 8) * static_cast<uint64_t>(height);
    if (lineImage_ == nullptr || bytes > capacity_ || height > kMaxImageRows) {
        status_ = 2;
        warnings_ |= kWarnOverflow;
        return;
    }
    width_ = width;
    height_ = height;
    std::memset(lineImage_, 0, static_cast<size_t>(bytes));
    // The picture is sheared by one pixel every two rows.
    const int x0 = slant == 1 ? 48 : 16;
    for (int r = 0; r < height_; ++r)
        rowStart_[r] = slant == 1 ? x0 - r / 2 : slant == -1 ? x0 + r / 2 : x0;
    if (longFlags_ == 3)
        warnings_ |= kWarnLongRegions;
    drawing_ = true;
}

bool ScanContext::isInk(const uint8_t* lineBytes, int p) const
{
    const bool set = ((lineBytes[p / 8] >> (p % 8)) & 1) != 0;
    return polarity_ == 1 ? !set : set;
}

bool ScanContext::bandPosition(int line, int* pos)
{
    auto nextValid = [&](int from) {
        for (int j = from + 1; j < trackCount_; ++j)
            if (track_[j].type > 0 && track_[j].line > track_[from].line)
                return j;
        return -1;
    };
    int b = nextValid(trackA_);
    while (b >= 0 && track_[b].line <= line) {
        trackA_ = b;
        b = nextValid(trackA_);
    }
    if (b < 0)
        return false;
    const BandAnchor& A = track_[trackA_];
    const BandAnchor& B = track_[b];
    *pos = A.top + (line - A.line) * (B.top - A.top) / (B.line - A.line);
    return true;
}

void ScanContext::pass2Line(int line)
{
    if (!drawing_ || status_ != 0)
        return;
    if (line > Z_) {
        drawing_ = false;
        return;
    }
    int pos = 0;
    if (!bandPosition(line, &pos)) {
        drawing_ = false;
        return;
    }
    const int H = H_;
    if (pos < -1 || pos + 4 * H > 8 * cells_)
        warnings_ |= kWarnOutOfWindow;
    int lo = pos - 2 * H - 12;
    int hi = pos + 4 * H + 2 * H + 12;

    // Rules next to the band, walking away from it one row at a time. The
    // walk depends only on the band position, which most lines share with
    // the line before.
    if (pos != rulesPos_) {
        rulesPos_ = pos;
        ruleAbove_ = -1;
        ruleBelow_ = -1;
        for (int p = pos; p >= lo && p >= 0; p -= 4) {
            if (p <= 256 && persistentRow(p / 4)) {
                ruleAbove_ = p / 4;
                break;
            }
        }
        for (int p = pos + 4 * H; p <= hi && p <= 256; p += 4) {
            if (p >= 0 && persistentRow(p / 4)) {
                ruleBelow_ = p / 4;
                break;
            }
        }
    }
    const int ruleAbove = ruleAbove_;
    const int ruleBelow = ruleBelow_;
    if (ruleAbove >= 0)
        warnings_ |= kWarnRuleAbove;
    if (ruleBelow >= 0)
        warnings_ |= kWarnRuleBelow;

    // Row limits: the rows of the regions that hold this line, at least the band.
    while (regionCursor_ < regionCount_ && regions_[regionCursor_].last < line)
        ++regionCursor_;
    bool any = false;
    int lowRow = 0;
    int highRow = 0;
    if (longFlags_ == 3) {
        lowRow = lo / 4;
        highRow = pos / 4;
        any = true;
    }
    for (int j = regionCursor_; j < regionCount_; ++j) {
        const RegionRecord& r = regions_[j];
        if (r.kind > 4 && r.first > line + 1000)
            break;
        if (r.kind < 0 || r.first > line || r.last < line)
            continue;
        if (!any) {
            lowRow = r.top;
            highRow = r.bottom;
            any = true;
        } else {
            lowRow = std::min<int>(lowRow, r.top);
            highRow = std::max<int>(highRow, r.bottom);
        }
    }
    if (!any) {
        lowRow = pos / 4;
        highRow = pos / 4 + H;
    } else {
        lowRow = std::min(lowRow, pos / 4);
        highRow = std::max(highRow, pos / 4 + H);
    }
    if (ruleAbove >= 0 && ruleAbove >= lowRow)
        lowRow = ruleAbove + 1;
    if (ruleBelow >= 0 && ruleBelow <= highRow)
        highRow = ruleBelow + 1;
    int low = lowRow * 4;
    int high = highRow * 4 + 3;

    const bool shortLines = lineLen_ == 16;
    if (shortLines) {
        lo = half(lo);
        hi = half(hi);
        low = half(low);
        high = half(high);
    }

    if (debugFlags_ & 0x02) {
        // Diagnostic run: the window's bits, each line from a byte boundary.
        const int bytes = (hi - lo + 7) / 8;
        if (diagnosticBytes_ + static_cast<uint64_t>(bytes) > capacity_) {
            drawing_ = false;
            return;
        }
        uint8_t* out = lineImage_ + diagnosticBytes_;
        std::memset(out, 0, static_cast<size_t>(bytes));
        if (line != blankLine_) {
            const uint8_t* src = input_ + static_cast<size_t>(line) * static_cast<size_t>(lineLen_);
            for (int p = std::max(lo, 0); p < hi && p < bits_; ++p)
                if (isInk(src, p))
                    out[(p - lo) / 8] |= static_cast<uint8_t>(0x80u >> ((p - lo) % 8));
        }
        diagnosticBytes_ += static_cast<uint64_t>(bytes);
        return;
    }

    if (colValue_[line] <= 0 || line < F_)
        return;

    if (column_ >= width_)
        return;
    const int rowBytes = width_ / 8;
    // The line appended after the swipe is paper: it adds an empty column.
    if (line != blankLine_) {
        const uint8_t* src = input_ + static_cast<size_t>(line) * static_cast<size_t>(lineLen_);
        const int from = std::max({lo, low, 0});
        const int to = std::min({hi - 1, high, bits_ - 1});
        for (int p = from; p <= to; ++p) {
            // The sensor's outermost pixels carry no picture.
            if (shortLines && (p < 4 || p > 123))
                continue;
            if (!isInk(src, p))
                continue;
            if (persistentRow(shortLines ? p / 2 : p / 4))
                continue;
            const int r = hi - p - 1;
            int row = r;
            if (!shortLines) {
                if (r & 1)
                    continue;
                row = r / 2;
            }
            if (row < 0 || row >= height_)
                continue;
            const int x = rowStart_[row] + column_;
            if (x < 0 || x >= width_)
                continue;
            lineImage_[static_cast<size_t>(row) * static_cast<size_t>(rowBytes) + static_cast<size_t>(x / 8)] |=
                static_cast<uint8_t>(0x80u >> (x % 8));
        }
    }
    ++column_;
}

void ScanContext::rotateImage()
{
    if (lineImage_ == nullptr || (debugFlags_ & 0x02))
        return;
    const size_t bytes = static_cast<size_t>(width_ / 8) * static_cast<size_t>(height_);
    if (bytes > capacity_)
        return;
    // Widths are whole bytes: reversing the byte order and the bits of every
    // byte turns the picture by 180 degrees exactly.
    std::reverse(lineImage_, lineImage_ + bytes);
    for (size_t i = 0; i < bytes; ++i)
        lineImage_[i] = reversedBits(lineImage_[i]);
}

uint32_t ScanContext::speedClassOf(const int (*hist)[16], uint32_t warnings)
{
    int m[5];
    for (int k = 0; k < 5; ++k) {
        int best = 0;
        for (int w = 1; w < 16; ++w)
            if (hist[k][w] > hist[k][best])
                best = w;
        if (hist[k][best] < 100)
            return warnings;
        m[k] = best;
    }
    int s[5];
    for (int k = 0; k < 5; ++k) {
        int j = k;
        while (j > 0 && s[j - 1] > m[k]) {
            s[j] = s[j - 1];
            --j;
        }
        s[j] = m[k];
    }
    if (s[4] - s[0] < 3)
        return kSpeedClass;
    if (std::abs(m[0] - m[4]) < 2 && std::abs(m[1] - m[3]) < 2) {
        if (s[4] - s[3] >= 3)
            return kSpeedClass + 1;
        if (s[3] - s[2] >= 3)
            return kSpeedClass + 2;
        return kSpeedClass + 3;
    }
    return warnings;
}

void ScanContext::speedClass()
{
    if (algFlags_ & 0x22)
        return;
    warnings_ = speedClassOf(speedHist_, warnings_);
}

} // namespace ovscan
