// The barcode reader: bar measurements gathered in pass 1 (across the bars
// from the runs of the central rows, along them from the cross-section of
// every line), turned into element widths in pass 2, written to the caller's
// buffer and decoded as Code 39 and Code 93.
#include "ScanContext.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ovscan {

static_assert(kBarcodeStrokes == kMaxStrokes, "one bar width per stroke record");

namespace {

constexpr int kBins = 16;
constexpr int kUnmeasuredGap = 253;
// More than this many of the 16 central rows make a bar (or measure a gap).
constexpr int kRowsNeeded = 8;
// Bar 0 must have kept its width for more lines than this before it counts.
constexpr int kStableLines = 20;
// A barcode needs more strokes than this between its quiet zones.
constexpr int kMinStrokes = 7;
constexpr int kQuietLines = 30;
// Fewer elements than this along the bars are a false start.
constexpr int kMinAlongElements = 16;

int runStart(const BarRun& r)
{
    return r.a < 0 ? -1 - r.a : r.a;
}

// The width of a histogram's peak in half-steps around bin 8: the pair of
// neighbouring bins with the largest count, leaning to the fuller one.
int halfSteps(const int* hist)
{
    int best = 1;
    int bestSum = -1;
    for (int b = 1; b < kBins; ++b) {
        const int sum = hist[b - 1] + hist[b];
        if (sum > bestSum) {
            bestSum = sum;
            best = b;
        }
    }
    if (hist[best] > 2 * hist[best - 1])
        return 2 * best;
    if (hist[best - 1] > 2 * hist[best])
        return 2 * best - 2;
    return 2 * best - 1;
}

int16_t clampWidth(int w)
{
    return static_cast<int16_t>(std::clamp(w, 0, 32000));
}

} // namespace

void ScanContext::beginBarcode()
{
    BarcodeState& b = barcode_;
    std::memset(b.runCount, 0, sizeof b.runCount);
    std::memset(b.barWidth, 0, sizeof b.barWidth);
    b.bars[0] = TrackedBar {};
    b.bars[1] = TrackedBar {};
    b.startRow = cells_ - 8;
    b.done = false;
    b.count = 0;
    b.overflow = false;
    b.successes = 0;
    barcodeWidth_ = 0;
    barcodeHeight_ = 0;
}

// Across the bars: the run of row h finished at `line`. Each central row
// keeps its bars and the gaps between them.
void ScanContext::barRun(int h, int line)
{
    if (options_ & 0x01)
        return;
    const int row = h - cells_ + 8;
    if (row < 0 || row >= kBarRows)
        return;
    BarcodeState& b = barcode_;
    int16_t& n = b.runCount[row];
    const bool earlier = n > 0;
    // A gap and its bar are kept together, or neither.
    if (n + (earlier ? 2 : 1) > kBarRunCapacity)
        return;
    const int start = line - lastLen_[h];
    BarRun* list = b.runs[row];
    if (earlier) {
        list[n] = BarRun { list[n - 1].b, static_cast<int16_t>(-start) };
        ++n;
    }
    list[n] = BarRun { static_cast<int16_t>(start), static_cast<int16_t>(line) };
    ++n;
}

void ScanContext::appendElement(int width)
{
    BarcodeState& b = barcode_;
    if (b.count >= kMaxElements) {
        b.overflow = true;
        return;
    }
    b.elements[b.count++] = clampWidth(width);
}

// Along the bars: the cross-section of this line. The first two ink runs
// from the start row on are bars 0 and 1; a bar that keeps its place and
// width from line to line adds up its width and the spaces after it.
void ScanContext::barcodeLine()
{
    BarcodeState& b = barcode_;
    const int last = 2 * cells_ - 8;
    int bars = 0;
    int run = 0;
    bool counting = false; // runs count from the first empty row on
    int spaceOf = -1; // the bar whose space the next ink row closes
    for (int h = std::max(b.startRow, 0); h <= last; ++h) {
        const int v = cur_[h >> 1];
        const bool ink = ((h & 1) ? (v & 0xF0) : (v & 0x0F)) != 0;
        if (!counting) {
            counting = !ink;
            continue;
        }
        if (ink) {
            if (run == 0 && spaceOf >= 0) {
                TrackedBar& t = b.bars[spaceOf];
                const int d = h - t.end;
                if (d > 0 && d < kSpaceBins)
                    ++t.space[d];
                ++t.space[0];
                spaceOf = -1;
            }
            ++run;
            continue;
        }
        if (run > 0 && bars < 2 && !b.done) {
            TrackedBar& t = b.bars[bars];
            const int first = h - run;
            if (bars == 0)
                b.startRow = std::max(first - 2, cells_ - 8);
            if (!t.valid || t.end < h || h < t.start || std::abs(t.end - t.start - run) > 1) {
                t.valid = true;
                t.lines = 1;
                t.widthSum = run;
                std::memset(t.space, 0, sizeof t.space);
            } else {
                if (t.lines < 32000)
                    ++t.lines;
                t.widthSum += run;
            }
            t.start = static_cast<int16_t>(first);
            t.end = static_cast<int16_t>(h);
            spaceOf = bars;
            ++bars;
        }
        run = 0;
    }
    alongAfterRows(bars);
}

void ScanContext::alongAfterRows(int bars)
{
    BarcodeState& b = barcode_;
    if (bars == 1)
        b.bars[1] = TrackedBar {};
    bool barAppended = false;
    bool spaceAppended = false;
    TrackedBar& t = b.bars[0];
    if (bars >= 1 && t.lines > kStableLines && t.start < cells_) {
        appendElement(4 * t.widthSum / t.lines);
        barAppended = true;
        b.startRow = t.end - 2;
        if (2 * t.space[0] > t.lines) {
            int d = 1;
            int bestSum = -1;
            for (int k = 1; k <= kSpaceBins - 2; ++k) {
                const int sum = t.space[k] + t.space[k + 1];
                if (sum > bestSum) {
                    bestSum = sum;
                    d = k;
                }
            }
            if (2 * bestSum > t.space[0]) {
                appendElement(4 * (d * t.space[d] + (d + 1) * t.space[d + 1]) / bestSum);
                spaceAppended = true;
                if (bars == 1) {
                    t = TrackedBar {};
                    b.startRow = cells_ - 8;
                } else {
                    t = b.bars[1];
                    b.startRow = std::max(b.startRow, t.start - 2);
                }
                b.bars[1] = TrackedBar {};
            }
        }
    }
    if (bars == 0 || (barAppended && !spaceAppended)) {
        if (b.count < kMinAlongElements) {
            if (b.bars[0].valid) {
                b.count = 0;
                b.bars[0] = TrackedBar {};
                b.bars[1] = TrackedBar {};
                b.startRow = cells_ - 8;
            }
        } else {
            b.done = true;
        }
    }
}

// Follows the bar of stroke s through the central rows. Gives the bar's
// width in half-lines, its run length in lines in the stroke's row and, per
// row, the index of the run taken (-1 none); false when too few rows agree.
bool ScanContext::followBar(int s, int* width, int* runLength, int* rowOf)
{
    BarcodeState& b = barcode_;
    const StrokeRecord& st = strokes_[s];
    const int r0 = st.endRow - cells_ + 8;
    if (r0 < 0 || r0 >= kBarRows)
        return false;
    int e0 = -1;
    for (int i = 0; i < b.runCount[r0]; ++i) {
        const BarRun& r = b.runs[r0][i];
        if (r.b >= 1 && std::abs(r.b - st.endLine) <= 1) {
            e0 = i;
            break;
        }
    }
    if (e0 < 0)
        return false;
    const int w = b.runs[r0][e0].b - runStart(b.runs[r0][e0]);
    int hist[kBins] = {};
    std::fill(rowOf, rowOf + kBarRows, -1);
    rowOf[r0] = e0;
    hist[8] = 1;
    int counted = 1;
    for (int dir : { 1, -1 }) {
        int lastStart = runStart(b.runs[r0][e0]);
        int lastEnd = b.runs[r0][e0].b;
        for (int r = r0 + dir; r >= 0 && r < kBarRows; r += dir) {
            for (int i = 0; i < b.runCount[r]; ++i) {
                const BarRun& e = b.runs[r][i];
                if (e.b < 1 || e.a < 0 || e.a >= lastEnd || e.b <= lastStart)
                    continue;
                const int len = e.b - e.a;
                // Runs that drift away from the stroke's own length fall
                // outside the histogram; such a row is skipped.
                const int bin = len - w + 8;
                if (std::abs(len - (lastEnd - lastStart)) < w / 5 + 2 && bin >= 0 && bin < kBins) {
                    ++hist[bin];
                    ++counted;
                    rowOf[r] = i;
                    lastStart = e.a;
                    lastEnd = e.b;
                }
                break;
            }
        }
    }
    if (counted <= kRowsNeeded)
        return false;
    for (int r = 0; r < kBarRows; ++r) {
        if (rowOf[r] < 0)
            continue;
        BarRun& e = b.runs[r][rowOf[r]];
        if (e.a >= 0)
            e.a = static_cast<int16_t>(-1 - e.a);
    }
    *width = 2 * w - 16 + halfSteps(hist);
    *runLength = w;
    return true;
}

bool ScanContext::elementsFromStrokes()
{
    BarcodeState& b = barcode_;
    b.count = 0;
    int inside = 0;
    int previous = -1;
    int lastCounted = -1;
    bool ended = false;
    bool pastEnd = false;
    int firstUnmeasured = -1;
    for (int s = 0; s < strokeCount_; ++s) {
        const StrokeRecord& st = strokes_[s];
        if (!(st.flags < 0x20 || st.flags > 99))
            continue;
        int width = 0;
        int w = 0;
        int rowOf[kBarRows];
        if (!followBar(s, &width, &w, rowOf))
            continue;
        b.barWidth[s] = clampWidth(width);
        if (previous < 0) {
            b.elements[0] = clampWidth(width);
            b.count = 2; // the gap after it stays open
        } else {
            // The gap, measured in every row from the gap run just before
            // the bar, around the distance of the strokes' ends.
            const int crude = st.endLine - strokes_[previous].endLine - w;
            int hist[kBins] = {};
            int rows = 0;
            for (int r = 0; r < kBarRows; ++r) {
                const int i = rowOf[r];
                if (i < 1 || b.runs[r][i - 1].b > 0)
                    continue;
                const BarRun& g = b.runs[r][i - 1];
                const int bin = -g.b - g.a - crude + 8;
                if (bin >= 0 && bin < kBins) {
                    ++hist[bin];
                    ++rows;
                }
            }
            int gap = kUnmeasuredGap;
            if (rows > kRowsNeeded)
                gap = 2 * crude - 16 + halfSteps(hist);
            else if (firstUnmeasured < 0)
                firstUnmeasured = s;
            b.elements[b.count - 1] = clampWidth(gap);
            b.elements[b.count] = clampWidth(width);
            b.count += 2;
        }

        if (previous >= 0) {
            const int quiet = st.startLine - strokes_[previous].endLine;
            if (quiet < kQuietLines || quiet < 3 * b.barWidth[s]
                || quiet < 3 * b.barWidth[previous]) {
                ++inside;
            } else if (inside > kMinStrokes) {
                ended = true;
                pastEnd = true;
                lastCounted = previous;
                break;
            } else {
                inside = 1;
            }
        } else {
            inside = 1;
        }
        previous = s;
    }
    if (!ended && inside > kMinStrokes && (firstUnmeasured < 0 || firstUnmeasured > previous)) {
        ended = true;
        lastCounted = previous;
    }
    if (!ended || (firstUnmeasured >= 0 && firstUnmeasured <= lastCounted))
        return false;
    if (pastEnd)
        b.count -= 2;
    b.count -= 1; // the open gap after the last bar
    return true;
}

void ScanContext::readBarcode()
{
    BarcodeState& b = barcode_;
    barcodeWidth_ = 0;
    barcodeHeight_ = 0;
    b.successes = 0;
    if (!(options_ & 0x01)) {
        if (!elementsFromStrokes()) {
            status_ = 2;
            return;
        }
    } else if (b.count > 0 && b.count % 2 == 0) {
        --b.count; // a space after the last bar
    }
    writeBarcode();
}

// The widths (one byte each), then a Code 39 and a Code 93 block of as many
// bytes: three bytes an element, which the bound buffer must hold.
void ScanContext::writeBarcode()
{
    BarcodeState& b = barcode_;
    const int n = b.count;
    if (b.overflow || lineImage_ == nullptr || 3ull * static_cast<uint64_t>(n) > capacity_) {
        status_ = 2;
        warnings_ |= kWarnOverflow;
        return;
    }
    if (algFlags_ & 0x08)
        std::reverse(b.elements, b.elements + n);
    for (int i = 0; i < n; ++i)
        lineImage_[i] = static_cast<uint8_t>(std::min<int>(b.elements[i], 254));
    const ElementRow row { b.elements, lineImage_, n };
    b.successes += decodeCode39(row, lineImage_ + n) ? 1 : 0;
    b.successes += decodeCode93(row, lineImage_ + 2 * n, (debugFlags_ & 0x400) != 0) ? 1 : 0;
    barcodeWidth_ = n;
    barcodeHeight_ = b.successes + 1;
    if (b.successes == 0)
        status_ = 2;
}

} // namespace ovscan
