// Pass 1, line by line: connected ink regions with a one-line-deep labelling,
// the running text band, the stall counter and the per-line counters that
// the end of the swipe needs.
#include "ScanContext.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace ovscan {

namespace {

// Label byte of a cell with no region. labels_ holds slot indices as single bytes, and whole rows
// are filled with this value.
constexpr uint8_t kNoLabel = 0xFF;

// A cell byte covers two half-cell rows: its low nibble is row 2i and its high nibble is row 2i+1.
// Any set bit of the nibble counts as ink.
bool firstHalf(int v) { return (v & 0x0F) != 0; }
bool secondHalf(int v) { return (v & 0xF0) != 0; }

} // namespace

// Resets every per-swipe counter, histogram and slot before the first pass1Line of a swipe. The
// empty band (top 1000, bottom -1000) keeps stopRegions on its before-band branch and leaves the
// row loop of thickness empty until a band is found.
void ScanContext::beginPass1()
{
    std::memset(prev_, 0, sizeof prev_);
    std::memset(cur_, 0, sizeof cur_);
    std::memset(labels_, kNoLabel, sizeof labels_);
    for (LabelSlot& s : slots_)
        s = LabelSlot{0, -1000, 0, 0, 0, 0};
    lastDataLine_ = 0;
    regionCount_ = 0;
    std::memset(heightHist_, 0, sizeof heightHist_);
    H_ = 0;
    bandFound_ = false;
    bandT_ = 1000;
    bandB_ = -1000;
    initT_ = 1000;
    initB_ = -1000;
    bandStart_ = 0;
    longFlags_ = 0;
    std::memset(reference_, 0, sizeof reference_);
    referenceMask_ = 0;
    stallCount_ = 0;
    std::memset(speedHist_, 0, sizeof speedHist_);
    std::memset(thickHist_, 0, sizeof thickHist_);
    std::memset(persistent_, 0, sizeof persistent_);

    for (int h = 0; h < kRows; ++h) {
        run_[h] = -10000;
        rowTotal_[h] = 0;
        lastLen_[h] = -1;
        lastEnd_[h] = 0;
    }
    strokeCount_ = 0;
    trackCount_ = 0;
    anchorCount_ = 0;
    std::memset(unchanged_, 0, sizeof unchanged_);
    std::memset(colValue_, 0, sizeof colValue_);
    std::memset(lineMark_, 0, sizeof lineMark_);
    C_ = 0;
    F_ = -2;
    Z_ = 0;
    slant_ = 0;
    E_ = 6;
    widthRatio_ = 25;
}

void ScanContext::pass1Line(int line)
{
    decodeLine(line);
    // decodeLine runs before the range check, so a line past kMaxLines is still decoded but
    // neither labelled nor counted.
    if (line < 0 || line > kMaxLines)
        return;
    // Two label rows alternate with the parity of the line: this line's row, and the previous
    // line's row that labelCell reads as "up".
    uint8_t* curLabels = labels_[line & 1];
    // mark records what happens to a slot in this line: 2 when a cell joined it, 1 when it was
    // merged away, 0 when untouched. endOfLine copies it into state, so state 2 with mark 0 means
    // the region has just stopped.
    for (LabelSlot& s : slots_)
        s.mark = 0;
    // Paper after paper: no label, no run ends, no group; only the end of
    // the line has work.
    int anyInk = 0;
    // Previous ink counts too, so a blank line after an inked one still clears its labels and lets
    // stopRegions close the regions of the line before.
    for (int i = 0; i < cells_; ++i)
        anyInk |= cur_[i] | prev_[i];
    if (anyInk == 0) {
        std::memset(curLabels, kNoLabel, 32);
        for (int h = 0; h < 2 * cells_; ++h)
            run_[h] = 0;
        endOfLine(line);
        return;
    }
    groupSize_ = 0;
    groupEnded_ = false;
    similar_ = 0;
    minRow_ = 0;
    bestTriple_ = 32000;
    bestRow_ = 0;
    for (int i = 0; i < cells_; ++i) {
        if (cur_[i] == 0)
            curLabels[i] = kNoLabel;
        else
            labelCell(i, line);
    }
    rowRuns(line);
    endOfLine(line);
}

// Folds slot from into slot into. The rows and first line take the union, and from gets mark 1,
// which lets it be taken again as a new slot. Its cells are relabelled; in the current row this
// covers only cells before cell, since later cells carry no label yet.
void ScanContext::mergeSlot(int from, int into, int cell)
{
    LabelSlot& k = slots_[into];
    LabelSlot& x = slots_[from];
    k.bottom = std::max(k.bottom, x.bottom);
    k.top = std::min(k.top, x.top);
    k.first = std::min(k.first, x.first);
    x.mark = 1;
    // Both label rows: the previous line's and the cells already done here.
    for (int r = 0; r < 2; ++r) {
        uint8_t* row = labels_[r];
        const bool current = r == currentLabelRow_;
        const int n = current ? cell : cells_;
        for (int i = 0; i < n; ++i)
            if (row[i] == from)
                row[i] = static_cast<uint8_t>(into);
    }
}

// Links cell i to its neighbours at half-cell resolution. left needs this cell's first half to
// touch the second half of cell i-1, and upLeft and upRight use the diagonal half-rows of the
// previous line. up needs only ink in the same cell of the previous line. upLeft is read only when
// there is no left.
void ScanContext::labelCell(int i, int line)
{
    const int v = cur_[i];
    currentLabelRow_ = line & 1;
    uint8_t* curLabels = labels_[line & 1];
    const uint8_t* prevLabels = labels_[(line + 1) & 1];

    int up = prevLabels[i];
    int left = kNoLabel;
    int upLeft = kNoLabel;
    int upRight = kNoLabel;
    if (firstHalf(v) && i > 0 && secondHalf(cur_[i - 1]))
        left = curLabels[i - 1];
    if (left == kNoLabel && firstHalf(v) && i > 0 && secondHalf(prev_[i - 1]))
        upLeft = prevLabels[i - 1];
    // The bound 25 holds for both line formats.
    if (secondHalf(v) && i < 25 && firstHalf(prev_[i + 1]))
        upRight = prevLabels[i + 1];

    // Lowers the region's bottom to this cell: 2i+1 when both halves are inked (0xFF), else 2i.
    auto extendBottom = [&](LabelSlot& s) {
        if (s.bottom < 2 * i + 1)
            s.bottom = static_cast<int16_t>(v == 0xFF ? 2 * i + 1 : 2 * i);
    };

    int label = kNoLabel;
    // With no neighbour, a region starts in the first slot that is neither live from the previous
    // line (state at most 1) nor used in this one (mark at most 1). When every slot is taken, the
    // last slot is reused.
    if (up == kNoLabel && left == kNoLabel && upLeft == kNoLabel && upRight == kNoLabel) {
        int k = kSlots - 1;
        for (int j = 0; j < kSlots; ++j) {
            if (slots_[j].state <= 1 && slots_[j].mark <= 1) {
                k = j;
                break;
            }
        }
        LabelSlot& s = slots_[k];
        s.first = s.last = static_cast<int16_t>(line);
        // Example: cell 5 with only its second half inked starts a region on rows 11 to 11; with
        // 0xFF it spans rows 10 to 11.
        if (!firstHalf(v)) {
            s.top = s.bottom = static_cast<int16_t>(2 * i + 1);
        } else {
            s.top = static_cast<int16_t>(2 * i);
            s.bottom = static_cast<int16_t>(v == 0xFF ? 2 * i + 1 : 2 * i);
        }
        label = k;
    } else {
        // Neighbours are tried in the order left, upLeft, up, upRight. The first one found gives
        // the label, and at most one other label is merged into it here.
        bool merged = false;
        if (left != kNoLabel) {
            label = left;
            extendBottom(slots_[label]);
            if (up != kNoLabel && up != left) {
                mergeSlot(up, label, i);
                merged = true;
            } else if (upRight != kNoLabel && upRight != left) {
                mergeSlot(upRight, label, i);
                merged = true;
            }
        }
        if (!merged && upLeft != kNoLabel && label == kNoLabel) {
            label = upLeft;
            slots_[label].last = static_cast<int16_t>(line);
            extendBottom(slots_[label]);
            if (up != kNoLabel && up != label) {
                mergeSlot(up, label, i);
                merged = true;
            } else if (upRight != kNoLabel && upRight != label) {
                mergeSlot(upRight, label, i);
                merged = true;
            }
        }
        if (!merged && up != kNoLabel && label == kNoLabel) {
            label = up;
            LabelSlot& s = slots_[label];
            s.last = static_cast<int16_t>(line);
            extendBottom(s);
            if (2 * i < s.top)
                s.top = static_cast<int16_t>(firstHalf(v) ? 2 * i : 2 * i + 1);
            if (upRight != kNoLabel && upRight != label)
                mergeSlot(upRight, label, i);
        }
        // Only upRight is left. The region gains this line and possibly a higher top, but its
        // bottom does not move.
        if (label == kNoLabel) {
            label = upRight;
            LabelSlot& s = slots_[label];
            s.last = static_cast<int16_t>(line);
            if (2 * i < s.top)
                s.top = static_cast<int16_t>(v == 0xFF ? 2 * i : 2 * i + 1);
        }
    }
    curLabels[i] = static_cast<uint8_t>(label);
    slots_[label].mark = 2;
}

void ScanContext::writeRegion(const LabelSlot& s, int kind)
{
    if (regionCount_ >= kMaxRegions)
        return;
    RegionRecord& r = regions_[regionCount_++];
    const int centre = (s.first + s.last) / 2;
    r.centreLine = static_cast<int16_t>(centre);
    r.top = s.top;
    r.centreLine2 = static_cast<int16_t>(centre);
    r.bottom = s.bottom;
    r.first = s.first;
    r.last = s.last;
    r.kind = static_cast<int16_t>(kind);
}

void ScanContext::stallCounter(int line)
{
    // Half-cells that differ from the reference: a whole cell, or the first
    // half of a cell together with the second half of the cell before it.
    const uint64_t d = curMask_ ^ referenceMask_;
    // Bit 2i of the masks is the first half of cell i and bit 2i+1 its second half. A lone
    // half-row difference is no change. Example: d with bits 1 and 2 set counts as straddling, but
    // d with only bit 0 set counts as nothing.
    const uint64_t firstHalves = 0x5555555555555555ull;
    const uint64_t whole = d & (d >> 1) & firstHalves;
    const uint64_t straddling = d & ~(d >> 1) & (d << 1) & ~(d << 2) & firstHalves;
    const bool changed = (whole | straddling) != 0;
    // Each unchanged line lengthens the stall. unchanged_ keeps the running count for every line,
    // capped at 32000.
    if (!changed) {
        if (stallCount_ < 32000)
            ++stallCount_;
        unchanged_[line] = static_cast<int16_t>(stallCount_);
        return;
    }
    bool onStroke = false;
    if (stallCount_ > 10 && bandB_ >= 0) {
        // A stall that ended on a stroke: the still picture holds a run of
        // more than three ink rows closed inside the band.
        int runLength = 0;
        // reference_ still holds the still picture here. The run must end on a paper row inside
        // the band, so a run that reaches the last row is never tested.
        for (int h = 0; h < 2 * cells_; ++h) {
            const int v = reference_[h / 2];
            const bool ink = (h & 1) ? secondHalf(v) : firstHalf(v);
            if (ink) {
                ++runLength;
            } else {
                if (runLength > 3 && h >= bandT_ && h <= bandB_) {
                    onStroke = true;
                    break;
                }
                runLength = 0;
            }
        }
    }
    // On a change the reference becomes this line. The line records 0, or -1 when the stall ended
    // on a stroke.
    std::memcpy(reference_, cur_, sizeof reference_);
    referenceMask_ = curMask_;
    stallCount_ = 0;
    unchanged_[line] = static_cast<int16_t>(onStroke ? -1 : 0);
}

// Closes each slot that was live in the previous line and got no cell in this one. Runs after
// prev_ has taken this line and before state takes mark.
void ScanContext::stopRegions(int line)
{
    const int rows = 2 * cells_;
    wrote10_ = false;
    longest10_ = -1;
    for (int k = 0; k < kSlots; ++k) {
        LabelSlot& s = slots_[k];
        if (!(s.state == 2 && s.mark == 0))
            continue;
        // Before the band is found, every stopped region is written: kind 1 when it spans more
        // than one line and stays more than three rows from both sensor edges, else kind 0.
        if (!bandFound_) {
            const bool clear = s.last > s.first && s.top > 3 && s.bottom < rows - 3;
            if (clear && regionCount_ < kMaxRegions)
                ++bandStart_; // kind-1 records so far, until the band is found
            writeRegion(s, clear ? 1 : 0);
            if (!clear)
                continue;
            const int hgt = s.bottom - s.top;
            if (hgt <= 8 || hgt >= kRows)
                continue;
            ++heightHist_[hgt];
            auto s3 = [&](int h) {
                int sum = 0;
                for (int j = h - 1; j <= h + 1; ++j)
                    if (j >= 0 && j < kRows)
                        sum += heightHist_[j];
                return sum;
            };
            // Example: H_ starts at 0, whose bins are never filled. When regions of heights 12, 12
            // and 13 have stopped, s3(13) is 3, which is above 2 and above s3(0) = 0, so H_
            // becomes 13.
            if (s3(hgt) > 2 && s3(hgt) > s3(H_)) {
                H_ = hgt;
                int best = -1;
                int bestDist = 0;
                // The band comes from the kind-1 record within one row of H_ whose centre is
                // nearest the sensor middle (row cells_). On a tie the later record wins, and H_
                // is reset to that record's exact height.
                for (int j = 0; j < regionCount_; ++j) {
                    const RegionRecord& r = regions_[j];
                    if (r.kind != 1 || std::abs(r.bottom - r.top - H_) > 1)
                        continue;
                    const int dist = std::abs((r.top + r.bottom) / 2 - cells_);
                    if (best < 0 || dist <= bestDist) {
                        best = j;
                        bestDist = dist;
                    }
                }
                if (best >= 0 && H_ > 0) {
                    bandFound_ = true;
                    bandFoundThisLine_ = true;
                    bandT_ = initT_ = regions_[best].top;
                    bandB_ = initB_ = regions_[best].bottom;
                    H_ = bandB_ - bandT_;
                }
            }
            continue;
        }

        if (s.last >= s.first) {
            const int T = bandT_;
            const int B = bandB_;
            const int H = H_;
            const int height = s.bottom - s.top;
            int cls;
            // Class 3 reaches past the band's middle from both sides, or touches the band with no
            // other recent slot overlapping the band more. Class 1 is off the band and is written
            // only if it becomes a dot or accent (class 2) below.
            if (s.top <= B - H / 2 && s.bottom >= T + H / 2) {
                cls = 3;
            } else if (s.top <= B && s.bottom >= T) {
                cls = 3;
                const int mine = std::min<int>(s.bottom, B) - std::max<int>(s.top, T);
                for (int j = 0; j < kSlots; ++j) {
                    if (j == k)
                        continue;
                    const LabelSlot& o = slots_[j];
                    if (line - o.last >= 2 || o.last - o.first > 500)
                        continue;
                    if (!(o.top <= B && o.bottom >= T))
                        continue;
                    const int theirs = std::min<int>(o.bottom, B) - std::max<int>(o.top, T);
                    if (theirs > mine) {
                        cls = 1;
                        break;
                    }
                }
            } else {
                cls = 1;
            }
            if (cls == 1 && ((height < H / 2 && s.bottom < B + H && s.top > T - H) ||
                             (height < H - 2 && s.top < B + H / 4 && s.bottom > B - H / 4)))
                cls = 2;
            if (cls != 1) {
                int kind;
                // Small marks (under H/4) and class 2 become kind 0, and may widen a band narrower
                // than H. The rest become kind 10; one under 2H high moves the band, to its own
                // edges when it is at least H-1 high, otherwise by widening.
                if (height < H / 4 || cls == 2) {
                    kind = 0;
                    if (cls == 3 && bandB_ - bandT_ < H) {
                        bandT_ = std::min<int>(bandT_, s.top);
                        bandB_ = std::max<int>(bandB_, s.bottom);
                    }
                } else {
                    kind = 10;
                    if (height < 2 * H) {
                        if (height > H - 2) {
                            bandT_ = s.top;
                            bandB_ = s.bottom;
                        } else {
                            bandT_ = std::min<int>(bandT_, s.top);
                            bandB_ = std::max<int>(bandB_, s.bottom);
                        }
                    }
                }
                const bool written = regionCount_ < kMaxRegions;
                writeRegion(s, kind);
                if (kind == 10 && written) {
                    if (height >= 0 && height < kRows)
                        ++heightHist_[height];
                    wrote10_ = true;
                    longest10_ = std::max(longest10_, s.last - s.first);
                }
            }
        }
        // Every stopped slot, written or not, gets last = -1000, so the overlap test no longer
        // sees it as recent.
        s.last = -1000;
    }
}

// Runs only in a line that wrote a kind-10 region more than five lines long. Outside the band, a
// live slot longer than four times that region is written as kind 3 (flag 1) when thin and not far
// above the band. Inside the band it becomes kind 0, with flag 2 when it reaches below the band's
// middle.
void ScanContext::cutLongRegions(int line)
{
    if (!wrote10_ || longest10_ <= 5)
        return;
    const int T = bandT_;
    const int B = bandB_;
    const int H = H_;
    for (int k = 0; k < kSlots; ++k) {
        LabelSlot& s = slots_[k];
        if (s.mark != 2 || s.last - s.first <= 4 * longest10_)
            continue;
        const int height = s.bottom - s.top;
        if (s.bottom < T || s.top > B) {
            if (s.bottom >= T - H && height < H / 4) {
                writeRegion(s, 3);
                longFlags_ |= 1;
            }
        } else {
            writeRegion(s, 0);
            if (s.bottom > T + H / 2)
                longFlags_ |= 2;
        }
        // Only the part inside the band goes on into the next line.
        uint8_t* curLabels = labels_[line & 1];
        // prev_ already holds this line, so clearing cells outside the band cuts the link to the
        // next line there. Example: band rows 10 to 21 keep cells 5 to 9.
        for (int i = 0; i < cells_; ++i) {
            if (i < T / 2 || i >= B / 2) {
                prev_[i] = 0;
                curLabels[i] = kNoLabel;
            }
        }
        // Mark 0 frees the slot in endOfLine, and it is not stopped again.
        s.mark = 0;
    }
}

void ScanContext::segmentWidths()
{
    // Only a line that crosses five ink segments counts: most cross fewer.
    const uint64_t ink = curMask_;
    // ink & ~(ink << 1) keeps the first row of each ink run, so the popcount counts runs.
    if (std::popcount(ink & ~(ink << 1)) < 5)
        return;
    int seg = -1;
    int count[8] = {};
    const int rows = 2 * cells_;
    // The index only moves on: past segment 5 the line can no longer count.
    for (int h = 0; h < rows && seg <= 5; ++h) {
        const int i = h / 2;
        const bool ink = (h & 1) ? secondHalf(cur_[i]) : firstHalf(cur_[i]);
        // A paper row moves to the next segment only after the current one has counted rows. The
        // first paper row starts segment 0, so ink above it is ignored.
        if (!ink) {
            if (seg == -1)
                seg = 0;
            else if (seg < 8 && count[seg] > 0)
                ++seg;
            continue;
        }
        // Rows below 3 and rows from 2*cells_-2 on are not counted, so ink at the sensor edges
        // adds no width.
        const bool inside = ((h & 1) ? i >= 1 : i >= 2) && i < cells_ - 1;
        if (seg >= 0 && seg <= 7 && inside)
            ++count[seg];
    }
    // seg ends at 5 only when five segments have closed and no sixth has. Their widths, each at
    // most 15, go into one histogram per segment.
    if (seg != 5)
        return;
    for (int k = 0; k < 5; ++k)
        if (count[k] > 15)
            return;
    for (int k = 0; k < 5; ++k)
        ++speedHist_[k][count[k]];
}

// Counts vertical ink runs over the band plus one row on each side. A run counts only with a paper
// row of that window both before and after it, so runs cut by the window's edges are left out.
void ScanContext::thickness()
{
    if (algFlags_ & 0x02)
        return;
    const int rows = 2 * cells_;
    bool counting = false;
    int runLength = 0;
    for (int h = bandT_ - 1; h <= bandB_ + 1; ++h) {
        if (h < 0 || h >= rows)
            continue;
        const int v = cur_[h / 2];
        const bool ink = (h & 1) ? secondHalf(v) : firstHalf(v);
        if (!ink) {
            if (counting && runLength > 0 && runLength < kRows)
                ++thickHist_[runLength];
            counting = true;
            runLength = 0;
        } else if (counting) {
            ++runLength;
        }
    }
}

void ScanContext::endOfLine(int line)
{
    // Bit h: half-cell row h of this line carries ink.
    curMask_ = 0;
    // Only bits 0 and 4 of each cell are read, giving mask bits 2i and 2i+1. Example: 0xF0 gives
    // 2.
    for (int i = 0; i < cells_; ++i) {
        const uint64_t v = static_cast<uint16_t>(cur_[i]);
        curMask_ |= ((v & 1) | ((v >> 3) & 2)) << (2 * i);
    }
    const bool ink = curMask_ != 0;
    // stallCounter compares this line with the reference before any state changes.
    stallCounter(line);
    lineMark_[line] = 10;
    colValue_[line] = 0;
    // prev_ takes this line before stopRegions and cutLongRegions, and cutLongRegions then trims
    // it for the next line.
    std::memcpy(prev_, cur_, sizeof prev_);
    bandFoundThisLine_ = false;
    stopRegions(line);
    // When the band was found in this line, bandStart_ points at the last record written here, so
    // walkBack starts behind every region stopped in this line.
    if (bandFoundThisLine_)
        bandStart_ = regionCount_ - 1;
    cutLongRegions(line);
    // state takes mark only after stopRegions and cutLongRegions, since stopRegions needs both the
    // old state and the new mark.
    for (LabelSlot& s : slots_)
        s.state = s.mark;
    // Width and thickness counts use only lines with ink.
    if (ink) {
        segmentWidths();
        thickness();
    }
}

} // namespace ovscan
