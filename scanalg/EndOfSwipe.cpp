// End of the swipe: horizontal rules, the character height, the classes of
// the region records against the text band, and the band track every 32
// lines that the line image follows.
#include "ScanContext.h"

#include <algorithm>
#include <cstdlib>

namespace ovscan {

namespace {

void takeReference(const RegionRecord& r, int index, int H, int& rt, int& rb, int& ref)
{
    switch (r.kind) {
    case 10:
    case 7:
        rt = r.top;
        rb = r.bottom;
        ref = index;
        break;
    case 8:
    case 5:
        rt = r.top;
        rb = rt + H;
        break;
    case 9:
    case 6:
        rb = r.bottom;
        rt = rb - H;
        break;
    default:
        break;
    }
}

// Whether a letter reaches well beyond both edges of a band (a tail below the
// line and a head above the letters, as in β, ζ, ξ): it is aligned with
// neither, however often its height comes back.
bool reachesBeyondBoth(const RegionRecord& r, int rt, int rb)
{
    return r.top < rt - 2 && r.bottom > rb + 2;
}

} // namespace

void ScanContext::endOfSwipe()
{
    trackCount_ = 0;
    anchorCount_ = 0;
    if (algFlags_ & 0x02)
        return;
    if (!evaluate()) {
        trackCount_ = 0;
        return;
    }
    classifyStrokes();
    chooseWidthRatio();
    acceptStrokes();
    if (!(debugFlags_ & 0x80))
        stalls();
    lineWindow();
    columnPlan();
}

bool ScanContext::evaluate()
{
    if (regionCount_ >= kRegionOverflow || strokeCount_ >= kMaxStrokes) {
        warnings_ |= kWarnOverflow;
        return false;
    }
    persistentRows();
    thicknessValue();
    int upper = 0;
    const int H = heightFromHistogram(heightHist_, 2 * cells_, regionCount_, &upper);
    if (H <= 0)
        return false;
    H_ = H;
    if (H_ < 5)
        warnings_ |= kWarnLowHeight;
    if (!referenceRegion())
        return false;
    walkBack();
    classifyForward();
    rejudgeBackward();
    promoteEnds();
    if (!buildAnchors())
        return false;
    return layTrack();
}

void ScanContext::persistentRows()
{
    const int rows = 2 * cells_;
    const int N = totalLines_;
    const int most = N * 7 / 10;
    const int nearly = N * 9 / 10;
    for (int h = 0; h < rows; ++h)
        if (rowTotal_[h] < most)
            rowTotal_[h] = static_cast<int16_t>(-rowTotal_[h]);
    // A row next to a rule (the rule's own blur) goes with the rule. Rows
    // negated above were never over the higher mark, so working in place
    // reads the same neighbours.
    int persistent = 0;
    for (int h = 0; h < rows; ++h) {
        if (rowTotal_[h] <= 0)
            continue;
        const bool keep = rowTotal_[h] > nearly || (h >= 1 && rowTotal_[h - 1] > nearly) ||
                          (h + 1 < kRows && rowTotal_[h + 1] > nearly);
        if (keep)
            ++persistent;
        else
            rowTotal_[h] = static_cast<int16_t>(-rowTotal_[h]);
    }
    for (int h = 0; h < kRows; ++h)
        persistent_[h] = h < rows && rowTotal_[h] > 0;
    if (persistent > cells_) {
        warnings_ |= kWarnRules;
        if (polarity_ == 1 && (options_ & 0x04))
            warnings_ |= kWarnInvertedRules;
    }
}

void ScanContext::thicknessValue()
{
    for (int b = 1; b < 2 * cells_ && b + 1 < kRows; ++b) {
        const int c = thickHist_[b];
        const int p = thickHist_[b - 1];
        const int n = thickHist_[b + 1];
        if (c <= 50 || c <= p || c < n)
            continue;
        int v = 4 * b;
        if (p > c / 2 && p > n)
            v -= 2;
        else if (p > c / 4 && p > n)
            v -= 1;
        if (n > c / 2 && n > p)
            v += 2;
        else if (n > c / 4 && n > p)
            v += 1;
        thicknessValue_ = v;
        return;
    }
}

int ScanContext::heightFromHistogram(const int* hist, int rows, int regionCount, int* upper)
{
    auto at = [&](int h) { return h >= 0 && h <= rows && h < kRows ? hist[h] : 0; };
    auto s3 = [&](int h) { return at(h - 1) + at(h) + at(h + 1); };
    auto peak = [&](int h) { return at(h) > 0 && at(h) >= at(h - 1) && at(h) >= at(h + 1); };

    int u = 0;
    for (int h = rows - 1; h >= 1; --h) {
        if (s3(h) > regionCount / 5 && peak(h)) {
            u = h;
            break;
        }
    }
    if (upper != nullptr)
        *upper = u;
    const int from = u < 7 ? 4 : u / 2;
    int best = 0;
    int b = 0;
    int total = 0;
    for (int h = from; h <= rows - 2; ++h) {
        total += at(h);
        if (peak(h) && s3(h) > best) {
            best = s3(h);
            b = h;
        }
    }
    if (b == 0)
        return 0;
    int f = 0;
    for (int h = from; h <= rows - 2; ++h) {
        if (peak(h) && s3(h) > best / 2 && s3(h) > total / 5) {
            f = h;
            break;
        }
    }
    // The lower peak (the small letters) wins over a taller one up to twice
    // its height: the reading under which both worked examples hold (12 wins
    // over 17, and over 24 when it holds more than half of 24's count).
    if (f > 0 && f / 4 < b - f && b - f <= f)
        return f;
    return b;
}

bool ScanContext::referenceRegion()
{
    if (bandFound_)
        return bandStart_ >= 0 && bandStart_ < regionCount_;
    int best = -1;
    int bestDist = 0;
    for (int i = regionCount_ - 1; i >= 0; --i) {
        const RegionRecord& r = regions_[i];
        if (r.kind != 1 || std::abs(r.bottom - r.top - H_) > 1)
            continue;
        const int dist = std::abs((r.top + r.bottom) / 2 - cells_);
        if (best < 0 || dist < bestDist) {
            best = i;
            bestDist = dist;
        }
    }
    if (best < 0)
        return false;
    bandStart_ = best;
    initT_ = regions_[best].top;
    initB_ = regions_[best].bottom;
    return true;
}

void ScanContext::walkBack()
{
    const int H = H_;
    int T = initT_;
    int B = initB_;
    for (int i = bandStart_; i >= 0; --i) {
        RegionRecord& r = regions_[i];
        const int remembered = r.kind;
        r.kind = -1;
        if (r.last <= r.first)
            continue;
        const int height = r.bottom - r.top;
        // Before the band was found, a region of more than one line was
        // written with kind 0 only when it touched an edge of the sensor.
        // The regions that stopped in the line that found the band, after
        // the one that found it, were judged against the band: their kind 0
        // is a dot or an accent beside it (the dot of an "i" whose stem
        // found the band), which is kept like a kind-1 mark.
        const bool clearOfEdges = r.top > 3 && r.bottom < 2 * cells_ - 3;
        if (r.bottom < B - 3 * H / 4 || r.top > T + 3 * H / 4) {
            if ((remembered > 0 || (remembered == 0 && clearOfEdges)) &&
                ((height < H / 2 && r.bottom < B + H && r.top > T - H) ||
                 (height < H - 2 && r.top < B + H / 4 && r.bottom > B - H / 4)))
                r.kind = 0;
        } else if (height < H / 4) {
            r.kind = 0;
            if (B - T < H) {
                T = std::min<int>(T, r.top);
                B = std::max<int>(B, r.bottom);
            }
        } else {
            r.kind = 1;
            T = r.top;
            B = r.bottom;
        }
    }
}

int ScanContext::judgeKind(const RegionRecord& r, int rt, int rb, int refIndex, bool backward)
{
    const int dt = std::abs(r.top - rt);
    const int db = std::abs(r.bottom - rb);
    const int height = r.bottom - r.top;
    const int dH = height - H_;
    if (dH <= -3)
        return 1;
    if (dH < 2)
        return ((!backward && rb < 0) || dt < 2 || db < 2) ? 10 : 7;
    if (rb < 0)
        return 1;
    if (reachesBeyondBoth(r, rt, rb))
        return 1;
    const int count = height >= 0 && height < kRows ? heightHist_[height] : 0;
    if (dt > 2 && db > 2 && count < 3)
        return 1;
    if (dt == db)
        return 1;
    // Aligned with only one edge of the reference: confirmed when the other
    // edge is clearly off, the reference is near and itself confirmed.
    const int nearEdge = std::min(dt, db);
    const int farEdge = std::max(dt, db);
    bool weak = farEdge - 2 < nearEdge || refIndex < 0;
    if (!weak) {
        const RegionRecord& ref = regions_[refIndex];
        const int distance = backward ? ref.centreLine - r.centreLine : r.centreLine - ref.centreLine;
        weak = distance > 49 || (!backward && ref.kind < 8);
    }
    if (dt < db)
        return weak ? 5 : 8;
    return weak ? 6 : 9;
}

void ScanContext::classifyForward()
{
    int rt = 1000;
    int rb = -1000;
    int ref = -1;
    firstFull_ = -1;
    lastFull_ = -1;
    for (int i = 0; i < regionCount_; ++i) {
        RegionRecord& r = regions_[i];
        if (r.kind == 3) {
            if (longFlags_ != 3) {
                r.kind = -1;
            } else {
                r.kind = 0;
                for (int h = r.top; h <= r.bottom; ++h)
                    if (persistentRow(h))
                        r.kind = -1;
            }
            continue;
        }
        if (r.kind <= 0)
            continue;
        r.kind = 1;
        r.kind = static_cast<int16_t>(judgeKind(r, rt, rb, ref, false));
        takeReference(r, i, H_, rt, rb, ref);
        if (r.kind > 6) {
            if (firstFull_ < 0)
                firstFull_ = i;
            lastFull_ = i;
        }
    }
}

void ScanContext::rejudgeBackward()
{
    if (lastFull_ <= 0)
        return;
    const int start = lastFull_;
    int rt = -1000;
    int rb = -1000;
    int ref = -1;
    if (regions_[start].kind == 7)
        ++lastFull_;
    else
        takeReference(regions_[start], start, H_, rt, rb, ref);
    for (int i = start; i >= 0; --i) {
        RegionRecord& r = regions_[i];
        if (r.kind >= 1 && r.kind <= 7) {
            const int dt = std::abs(r.top - rt);
            const int db = std::abs(r.bottom - rb);
            const int height = r.bottom - r.top;
            const int dH = height - H_;
            const int count = height >= 0 && height < kRows ? heightHist_[height] : 0;
            if (dH < -2 || (dt > 2 && db > 2 && dH > 1 && count < 3))
                continue;
            int judged = judgeKind(r, rt, rb, ref, true);
            if (r.kind == 5 && judged == 5)
                judged = 8;
            if (r.kind == 6 && judged == 6)
                judged = 9;
            r.kind = static_cast<int16_t>(std::max<int>(r.kind, judged));
        }
        if (r.kind > 0)
            takeReference(r, i, H_, rt, rb, ref);
    }
}

void ScanContext::promoteEnds()
{
    if (firstFull_ < 0)
        return;
    // The band of the nearest full record: a tall letter reaching well
    // beyond both of its edges is aligned with neither.
    auto bandOf = [&](int index, int& rt, int& rb) {
        int ref = -1;
        rt = 1000;
        rb = -1000;
        if (index >= 0 && index < regionCount_ && regions_[index].kind > 6)
            takeReference(regions_[index], index, H_, rt, rb, ref);
    };
    auto tallEnough = [&](const RegionRecord& r, int rt, int rb) {
        const int height = r.bottom - r.top;
        const int count = height >= 0 && height < kRows ? heightHist_[height] : 0;
        return height - H_ > 1 && count > 2 && !(rb >= 0 && reachesBeyondBoth(r, rt, rb));
    };
    int rt = 0;
    int rb = 0;
    bandOf(firstFull_, rt, rb);
    for (int i = 0; i < firstFull_; ++i) {
        RegionRecord& r = regions_[i];
        if (r.kind >= 8)
            break;
        if (r.kind == 7)
            r.kind = 10;
        else if (r.kind == 5)
            r.kind = 8;
        else if (r.kind == 6)
            r.kind = 9;
        else if (r.kind == 1 && tallEnough(r, rt, rb))
            r.kind = 8;
    }
    bandOf(lastFull_, rt, rb);
    for (int i = lastFull_ + 1; i < regionCount_; ++i) {
        RegionRecord& r = regions_[i];
        if (r.kind == 5)
            r.kind = 8;
        else if (r.kind == 6)
            r.kind = 9;
        else if (r.kind == 1 && tallEnough(r, rt, rb))
            r.kind = 8;
    }
}

bool ScanContext::buildAnchors()
{
    anchorCount_ = 0;
    int balance = 0;
    for (int i = 0; i < regionCount_; ++i) {
        const RegionRecord& r = regions_[i];
        if (r.kind >= 8 && r.kind <= 10) {
            if (anchorCount_ >= kMaxAnchors) {
                warnings_ |= kWarnOverflow;
                anchorCount_ = 0;
                return false;
            }
            AnchorEntry& a = anchors_[anchorCount_++];
            a.line = r.centreLine2;
            a.top = static_cast<int16_t>(r.kind == 9 ? r.bottom - H_ : r.top);
            a.bottom = static_cast<int16_t>(r.kind == 8 ? a.top + H_ : r.bottom);
            ++balance;
        } else if (r.kind >= 1 && r.kind <= 7 && i > bandStart_) {
            --balance;
        }
    }
    if (balance < 0)
        warnings_ |= kWarnOffBand;
    // Records are written when a region stops, not in the order of their
    // centres: interpolation needs the anchors by line.
    std::stable_sort(anchors_, anchors_ + anchorCount_,
                     [](const AnchorEntry& a, const AnchorEntry& b) { return a.line < b.line; });
    return anchorCount_ > 0;
}

bool ScanContext::layTrack()
{
    trackCount_ = 0;
    if (anchorCount_ <= 0)
        return false;
    const int N = totalLines_;
    const int H = H_;
    const int S = anchors_[0].line;
    const int lastLine = anchors_[anchorCount_ - 1].line;
    int a = 0;
    for (int Lk = ((S % 32) + 32) % 32; Lk < N && trackCount_ < kMaxTrack - 1; Lk += 32) {
        if (Lk < S) {
            track_[trackCount_++] = BandAnchor{-1000, 0, 0, 0};
            continue;
        }
        if (Lk > lastLine)
            break;
        // a: the last anchor at or before Lk, so the next one lies strictly
        // after it and equal lines never divide by zero.
        while (a + 1 < anchorCount_ && anchors_[a + 1].line <= Lk)
            ++a;
        const AnchorEntry& A = anchors_[a];
        int t = 4 * A.top;
        int b = 4 * A.bottom;
        if (a + 1 < anchorCount_) {
            const AnchorEntry& B = anchors_[a + 1];
            const int span = B.line - A.line;
            t += (Lk - A.line) * (B.top - A.top) * 4 / span;
            b += (Lk - A.line) * (B.bottom - A.bottom) * 4 / span;
        }
        const int c = (t + b) / 2;
        track_[trackCount_++] = BandAnchor{static_cast<int16_t>(Lk), static_cast<int16_t>(c - 2 * H),
                                           static_cast<int16_t>(c + 2 * H), 10};
    }
    if (trackCount_ < 2) {
        trackCount_ = 0;
        return false;
    }
    int firstValid = -1;
    for (int i = 0; i < trackCount_; ++i) {
        if (track_[i].type > 0) {
            firstValid = i;
            break;
        }
    }
    if (firstValid < 0 || firstValid == trackCount_ - 1) {
        trackCount_ = 0;
        return false;
    }
    const int maxTop = 8 * cells_ - 4;
    auto clampTop = [&](int top) { return std::clamp(top, 0, maxTop); };
    if (track_[0].type == 0 || track_[0].line > 0) {
        const BandAnchor& k = track_[firstValid];
        const BandAnchor& k1 = track_[firstValid + 1];
        const int top = clampTop(k.top - (k1.top - k.top) * k.line / 32);
        track_[0] = BandAnchor{0, static_cast<int16_t>(top), static_cast<int16_t>(top + 4 * H), 10};
    }
    const int last = trackCount_ - 1;
    if (track_[last].line < N) {
        const BandAnchor& k = track_[last];
        const BandAnchor& k0 = track_[last - 1];
        const int top = clampTop(k.top - (k0.top - k.top) * (N - k.line) / 32);
        track_[trackCount_++] = BandAnchor{static_cast<int16_t>(N), static_cast<int16_t>(top),
                                           static_cast<int16_t>(top + 4 * H), 10};
    }
    return true;
}

} // namespace ovscan
