// Row runs and stroke records: the ink runs of every row, and groups of
// neighbouring rows whose runs ended together, which measure the local speed.
#include "ScanContext.h"

#include <algorithm>
#include <cstdlib>

namespace ovscan {

namespace {

// Marks bestTriple_ as holding no sum yet: while it does, evaluateGroup makes no record.
constexpr int kNoTriple = 32000;

// A cell packs two rows. The low nibble is row 2i and the high nibble is row 2i + 1, as rowRuns
// passes them.
bool firstHalf(int v) { return (v & 0x0F) != 0; }
bool secondHalf(int v) { return (v & 0xF0) != 0; }

} // namespace

void ScanContext::rowRuns(int line)
{
    // Groups of rows are judged only where a run ends: a row that had ink on
    // the line before and has none now. On a line without such a row the
    // walk can close no group, so only the run lengths move on.
    bool runEnds = false;
    for (int i = 0; i < cells_; ++i) {
        const int had = prev_[i];
        const int ink = cur_[i];
        runEnds |= (firstHalf(had) & !firstHalf(ink)) | (secondHalf(had) & !secondHalf(ink));
    }
    if (runEnds) {
        for (int i = 0; i < cells_; ++i) {
            rowRun(2 * i, firstHalf(cur_[i]), firstHalf(prev_[i]), line);
            rowRun(2 * i + 1, secondHalf(cur_[i]), secondHalf(prev_[i]), line);
        }
        return;
    }
    // Counts the same way rowRun does for an inked row. A row without ink here had none on the
    // line before either, so resetting its run loses nothing.
    auto countOn = [this](int h, bool ink) {
        run_[h] = static_cast<int16_t>(ink ? run_[h] + 1 : 0);
        if (ink && rowTotal_[h] < 32000)
            ++rowTotal_[h];
    };
    for (int i = 0; i < cells_; ++i) {
        countOn(2 * i, firstHalf(cur_[i]));
        countOn(2 * i + 1, secondHalf(cur_[i]));
    }
}

// Rows are walked in order within one line. The group state (groupSize_, similar_, minRow_,
// bestTriple_) therefore carries over from row h - 1 to row h.
void ScanContext::rowRun(int h, bool ink, bool had, int line)
{
    int code;
    if (ink) {
        ++run_[h];
        if (rowTotal_[h] < 32000)
            ++rowTotal_[h];
        code = 1;
    } else {
        bool finished = false;
        // A run that just ended becomes the row's last length and end line. The row keeps these
        // until another of its runs ends.
        if (had && run_[h] > 0) {
            lastLen_[h] = run_[h];
            lastEnd_[h] = static_cast<int16_t>(line);
            finished = true;
            if (barcodeMode())
                barRun(h, line);
        }
        if (lastLen_[h] < 1) {
            code = 1;
        } else if (h == 0) {
            groupSize_ = 1;
            similar_ = 1;
            minRow_ = 0;
            if (had)
                groupEnded_ = true;
            code = 0;
        } else if (lastLen_[h - 1] < 1 || lastEnd_[h - 1] <= lastEnd_[h] - lastLen_[h] ||
                   lastEnd_[h] <= lastEnd_[h - 1] - lastLen_[h - 1]) {
            // Code 2 opens a new group that this line's finished run of three lines or more has
            // already ended. Code 3 opens one that is still waiting for its end.
            code = (had && finished && lastLen_[h] >= 3) ? 2 : 3;
        } else {
            if (had)
                groupEnded_ = true;
            ++groupSize_;
            if (groupSize_ < 2 || lastLen_[h] < lastLen_[minRow_])
                minRow_ = h;
            // Two neighbouring lengths are similar when they differ by less than a fifth plus two.
            // For 10 the limit is under 4, so 7..13 count as similar.
            if (std::abs(lastLen_[h] - lastLen_[h - 1]) < lastLen_[h] / 5 + 2) {
                ++similar_;
                // Once three rows in a row are similar, the smallest sum of three is kept, with
                // its middle row as bestRow_.
                if (similar_ > 2 && h >= 2) {
                    const int sum = lastLen_[h] + lastLen_[h - 1] + lastLen_[h - 2];
                    if (sum < bestTriple_) {
                        bestTriple_ = sum;
                        bestRow_ = h - 1;
                    }
                }
            } else {
                similar_ = 1;
            }
            code = 0;
        }
        run_[h] = 0;
    }
    // Code 0 keeps the group growing. Every other code first judges the group before it, then
    // starts a new one and clears the triple.
    if (code == 0)
        return;
    if (groupEnded_ && groupSize_ > 0)
        evaluateGroup(h, line);
    switch (code) {
    case 1:
        groupSize_ = 0;
        groupEnded_ = false;
        similar_ = 0;
        break;
    case 2:
        groupSize_ = 1;
        groupEnded_ = true;
        similar_ = 1;
        minRow_ = h;
        break;
    default:
        groupSize_ = 1;
        groupEnded_ = false;
        similar_ = 1;
        minRow_ = h;
        break;
    }
    bestTriple_ = kNoTriple;
}

void ScanContext::evaluateGroup(int h, int line)
{
    const int g = groupSize_;
    const int lo = h - g;
    // A group of five rows or more looks for the narrowest interior row above five that is shorter
    // than the row above it and no longer than the row below.
    if (g > 4) {
        // A local dip in the run lengths: the narrow waist of a stroke.
        int best = -1;
        for (int r = lo + 1; r <= h - 2; ++r) {
            const int len = lastLen_[r];
            if (len > 5 && len < lastLen_[r - 1] && len <= lastLen_[r + 1] &&
                (best < 0 || len < lastLen_[best]))
                best = r;
        }
        minRow_ = best >= 0 ? best : h;
        // The dip replaces the triple only when it is under a quarter of the triple's sum. A sum
        // of 36 (mean 12) with a dip of 8 < 9 gives a measure of 24.
        if (minRow_ > lo && minRow_ < h - 1 && lastLen_[minRow_] > 5 &&
            (bestTriple_ == kNoTriple || lastLen_[minRow_] < bestTriple_ / 4)) {
            bestTriple_ = 3 * lastLen_[minRow_];
            bestRow_ = minRow_;
        }
    }
    if (bestTriple_ == kNoTriple)
        return;

    // An existing record of the same stroke, newest first.
    int candidate = -1;
    // A record whose end row lies in this group and still ends on the same line is the one to
    // update. Any further such record is retired with 0x3F. A row that has since ended on another
    // line stops the search.
    for (int j = strokeCount_ - 1; j >= 0; --j) {
        StrokeRecord& s = strokes_[j];
        if (s.flags == 0x3F)
            continue;
        if (s.endRow >= lo && s.endRow < h) {
            if (lastEnd_[s.endRow] != s.endLine)
                break;
            if (candidate < 0)
                candidate = j;
            else
                s.flags = 0x3F;
            continue;
        }
        // A record with a similar measure that covers bestRow_ and ends no earlier already
        // describes this stroke, so nothing is added.
        if (std::abs(s.measure - bestTriple_) <= bestTriple_ / 5 + 2 && bestRow_ >= s.top &&
            bestRow_ <= s.bottom && s.endLine >= lastEnd_[bestRow_])
            return;
    }

    const int w = lastLen_[bestRow_];
    // The record spans at least the best row and one row on either side.
    int top = bestRow_ - 1;
    int bottom = bestRow_ + 1;
    int start = line;
    int end = 0;
    int endRow = bestRow_;
    int flags = 8;
    int similar = 0;
    int narrow = 0;
    for (int r = lo; r < h; ++r) {
        if (std::abs(lastLen_[r] - w) < w / 5 + 2) {
            ++similar;
            top = std::min(top, r);
            bottom = std::max(bottom, r);
            if (lastEnd_[r] >= end) {
                end = lastEnd_[r];
                endRow = r;
            }
            start = std::min(start, lastEnd_[r] - lastLen_[r]);
        } else {
            // A streak of more than four similar rows broken by a dissimilar row clears flags, so
            // the record cannot get 0x10.
            if (similar > 4)
                flags = 0;
            similar = 0;
            if (lastLen_[r] < w && r > lo && r < h - 1)
                ++narrow;
        }
    }

    StrokeRecord* target = nullptr;
    if (candidate < 0) {
        // With kMaxStrokes records and no candidate, the stroke goes unrecorded.
        if (strokeCount_ >= kMaxStrokes)
            return;
        target = &strokes_[strokeCount_++];
    } else {
        StrokeRecord& c = strokes_[candidate];
        // An existing record is overwritten only by a taller span.
        if (bottom - top <= c.bottom - c.top)
            return;
        target = &c;
    }
    // 0x10 marks an unbroken group with at least two narrower interior rows. 0x04 means no band is
    // known, and 0x02 means the stroke lies wholly outside rows bandT_..bandB_.
    int out = (flags == 8 && narrow > 1) ? 0x10 : 0;
    if (!bandFound_ || bandB_ < 0)
        out |= 0x04;
    else if (top > bandB_ || bottom < bandT_)
        out |= 0x02;
    target->endLine = static_cast<int16_t>(end);
    target->startLine = static_cast<int16_t>(start);
    target->measure = static_cast<int16_t>(bestTriple_);
    target->top = static_cast<int16_t>(top);
    target->bottom = static_cast<int16_t>(bottom);
    target->endRow = static_cast<int16_t>(endRow);
    target->region = -1;
    target->flags = static_cast<uint8_t>(out);
}

} // namespace ovscan
