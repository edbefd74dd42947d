// Hands the tests the tables of a scan context, so that the end-of-swipe
// rules can be run on records and counters built by hand.
#pragma once

#include "ScanContext.h"

#include <algorithm>
#include <vector>

namespace ovscan {

class ScanProbe {
public:
    explicit ScanProbe(ScanContext& ctx) : c_(ctx) {}

    // A fresh context of 16-byte lines (32 cells, 64 rows) with `lines`
    // lines, every table cleared as at the start of pass 1, every line plain.
    void fresh(int lines, int32_t options = 0, int32_t algFlags = 1)
    {
        c_.initAlg(algFlags, options, 0, 0, nullptr);
        c_.beginPass1();
        c_.totalLines_ = lines;
        for (int l = 0; l < lines; ++l) {
            c_.lineMark_[l] = 10;
            c_.colValue_[l] = 0;
        }
    }

    void setPolarity(int p) { c_.polarity_ = p; }
    void setH(int h) { c_.H_ = h; }
    void setE(int e) { c_.E_ = e; }
    void setWindow(int first, int last)
    {
        c_.F_ = first;
        c_.Z_ = last;
    }
    void setDebugFlags(int32_t flags) { c_.debugFlags_ = flags; }
    void setRowTotal(int h, int total) { c_.rowTotal_[h] = static_cast<int16_t>(total); }
    void setHeightHist(int h, int count) { c_.heightHist_[h] = count; }
    void setWidthHist(int b, int count) { c_.widthHist_[b] = count; }
    void setUnchanged(int line, int value) { c_.unchanged_[line] = static_cast<int16_t>(value); }
    // Every byte of a line of the swipe buffer.
    void fillLine(int line, uint8_t byte)
    {
        std::fill_n(c_.input_ + line * c_.lineLen_, c_.lineLen_, byte);
    }
    void mark(int line, int mark, int value)
    {
        c_.lineMark_[line] = static_cast<int16_t>(mark);
        c_.colValue_[line] = static_cast<int16_t>(value);
    }

    void addRegion(int first, int last, int top, int bottom, int kind)
    {
        const int centre = (first + last) / 2;
        c_.regions_[c_.regionCount_++] =
            RegionRecord{static_cast<int16_t>(centre), static_cast<int16_t>(top), static_cast<int16_t>(centre),
                         static_cast<int16_t>(bottom), static_cast<int16_t>(first),
                         static_cast<int16_t>(last), static_cast<int16_t>(kind)};
    }
    void addStroke(int start, int end, int measure, int top, int bottom, int endRow, int flags)
    {
        c_.strokes_[c_.strokeCount_++] =
            StrokeRecord{static_cast<int16_t>(end), static_cast<int16_t>(start), static_cast<int16_t>(measure),
                         static_cast<int16_t>(top), static_cast<int16_t>(bottom), static_cast<int16_t>(endRow),
                         -1, static_cast<uint8_t>(flags)};
    }
    void setStrokeRegion(int s, int region) { c_.strokes_[s].region = static_cast<int16_t>(region); }
    // A stroke of the letter (region) `region`; returns the stroke's index.
    int addStrokeOf(int region, int start, int end, int measure, int top, int bottom, int endRow, int flags)
    {
        addStroke(start, end, measure, top, bottom, endRow, flags);
        setStrokeRegion(c_.strokeCount_ - 1, region);
        return c_.strokeCount_ - 1;
    }
    // Line image geometry without a swipe: a track of one record is enough
    // for the first pass-2 step.
    void prepareImage(uint8_t* buffer, uint32_t capacity, int columns, int slant, int H)
    {
        c_.lineImage_ = buffer;
        c_.capacity_ = capacity;
        c_.C_ = columns;
        c_.slant_ = slant;
        c_.H_ = H;
        c_.trackCount_ = 1;
        c_.status_ = 0;
    }
    void pass2Start() { c_.pass2Start(); }
    void pass2Line(int line) { c_.pass2Line(line); }
    void setTrack(const std::vector<BandAnchor>& records)
    {
        c_.trackCount_ = 0;
        for (const BandAnchor& r : records)
            c_.track_[c_.trackCount_++] = r;
    }
    void setLongRegionFlags(int flags) { c_.longFlags_ = flags; }
    int status() const { return c_.status_; }
    void setRegionCount(int n) { c_.regionCount_ = n; }
    void setStrokeCount(int n) { c_.strokeCount_ = n; }

    // The steps, one by one.
    bool evaluate() { return c_.evaluate(); }
    void persistentRows() { c_.persistentRows(); }
    bool persistent(int h) const { return c_.persistentRow(h); }
    bool buildAnchors() { return c_.buildAnchors(); }
    bool layTrack() { return c_.layTrack(); }
    void classifyStrokes() { c_.classifyStrokes(); }
    void chooseWidthRatio() { c_.chooseWidthRatio(); }
    void acceptStrokes() { c_.acceptStrokes(); }
    void stalls() { c_.stalls(); }
    void columnPlan() { c_.columnPlan(); }

    int anchorCount() const { return c_.anchorCount_; }
    const AnchorEntry& anchor(int i) const { return c_.anchors_[i]; }
    uint32_t warnings() const { return c_.warnings_; }

    // Lines in [from, to) that the plan keeps.
    std::vector<int> kept(int from, int to) const
    {
        std::vector<int> out;
        for (int l = from; l < to; ++l)
            if (c_.colValue_[l] > 0)
                out.push_back(l);
        return out;
    }

private:
    ScanContext& c_;
};

} // namespace ovscan
