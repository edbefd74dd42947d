// Speed compensation: which sensor lines become columns of the line image.
// The local speed is read from the widths of accepted strokes and from
// stalls; an accumulator turns it into keep-or-drop decisions, so that slow
// stretches lose lines and nothing is ever repeated.
#include "ScanContext.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace ovscan {

namespace {

constexpr int kAccepted = 100;

int16_t clamp16(int v)
{
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

// The middle value (the upper one of an even count) of a few values, which
// are sorted in place.
int middleOf(int* values, int count)
{
    for (int a = 1; a < count; ++a)
        for (int b = a; b > 0 && values[b - 1] > values[b]; --b)
            std::swap(values[b - 1], values[b]);
    return values[count / 2];
}

} // namespace

int ScanContext::baseFlags(int s) const
{
    const int f = strokes_[s].flags;
    return f >= kAccepted ? f - kAccepted : f;
}

// A stroke whose rows end over more than twice its shortest run lies across
// the rows (the leg of a "k", the arms of a "w"): its runs are longer than the
// pen's speed makes an upright stroke of the same weight.
bool ScanContext::crossesRows(int s) const
{
    const int run = strokes_[s].measure / 3;
    return strokes_[s].endLine - strokes_[s].startLine >= 2 * run;
}

bool ScanContext::validLine(int line) const
{
    return line >= 0 && line < totalLines_ && line <= kMaxLines;
}

int ScanContext::regionLength(int s) const
{
    const int r = strokes_[s].region;
    if (r < 0 || r >= regionCount_)
        return 0;
    return std::max(1, regions_[r].last - regions_[r].first);
}

int ScanContext::matchRegion(int s, int from, int to, int* cursor) const
{
    const StrokeRecord& st = strokes_[s];
    bool cursorSet = false;
    for (int j = from; j < to && j < regionCount_; ++j) {
        const RegionRecord& r = regions_[j];
        if (r.kind <= 0 || r.last < st.endLine - 1)
            continue;
        if (cursor != nullptr && !cursorSet) {
            *cursor = j;
            cursorSet = true;
        }
        if (r.first <= st.endLine && r.top <= st.top && r.bottom >= st.bottom)
            return j;
    }
    return -1;
}

void ScanContext::classifyStrokes()
{
    const int H = H_;
    int upright = 0;
    int leanFirst = 0;
    int leanSecond = 0;
    int cursor = 0;
    std::fill(widthHist_, widthHist_ + 100, 0);
    for (int i = 0; i < strokeCount_; ++i) {
        StrokeRecord& s = strokes_[i];
        if (s.flags & 0x10) {
            s.flags |= 0x20;
            continue;
        }
        if (s.flags >= 0x20)
            continue;
        s.measure = std::max<int16_t>(s.measure, 6);
        s.region = -1;
        const int span = s.bottom - s.top + 1;
        const int run = s.measure / 3;
        const bool isShort = span < H / 2;
        if (isShort)
            s.flags |= 0x08;
        const int d = (s.endLine - s.startLine) - run;
        if (d < 4) {
            if (!isShort)
                ++upright;
        } else if (run * 2 * span < d * H) {
            s.flags |= 0x01;
            if (!isShort) {
                if (s.bottom - s.endRow < 3)
                    ++leanFirst;
                if (s.endRow - s.top < 3)
                    ++leanSecond;
            }
        }

        if (!(s.flags & 0x06)) {
            s.region = static_cast<int16_t>(matchRegion(i, cursor, regionCount_, &cursor));
        } else if (s.flags & 0x04) {
            s.flags &= static_cast<uint8_t>(~0x04);
            s.region = static_cast<int16_t>(matchRegion(i, 0, bandStart_ + 1, nullptr));
            if (s.region < 0)
                s.flags |= 0x02;
        }

        if (s.region >= 0) {
            const int len = regionLength(i);
            // The upright tick at the end of a bar that floats inside the
            // band (the serifs of the middle bar of a "Ξ") is a serif, not a
            // stem: lighter than the stems and of no fixed weight, it drew
            // its letter up to half as wide again as the letters after it.
            // Its mark is lower than two thirds of the character height and
            // longer than the three runs of the tick; a stem of a letter
            // spans its letter's height.
            const RegionRecord& g = regions_[s.region];
            if (!isShort && (g.bottom - g.top + 1) * 3 < 2 * H && len > s.measure)
                s.flags |= 0x20;
            const int rel = std::min(99, s.measure * 33 / len);
            if (!(s.flags & 0x38))
                ++widthHist_[rel];
            if ((s.flags & 0x08) && len < s.measure / 2)
                s.flags |= 0x20;
        }
        if (s.measure > 60)
            s.flags |= 0x04;
        if (!(s.flags & 0x22) && s.region < 0)
            s.flags |= 0x20;
    }
    if (leanSecond > upright + leanFirst) {
        warnings_ |= kWarnSlant;
        slant_ = 1;
    } else {
        slant_ = 0;
    }
}

void ScanContext::chooseWidthRatio()
{
    auto w = [&](int b) {
        int sum = 0;
        for (int k = b; k < b + 5 && k < 100; ++k)
            sum += widthHist_[k];
        return sum;
    };
    int r = 25;
    int best = w(23);
    for (int b = 22; b >= 7; --b) {
        if (w(b) > best) {
            r = b + 2;
            best = w(b);
        }
    }
    if (best < 6)
        r = 16;
    if (r < 12) {
        int candidate = r;
        for (int b = 22; b >= 7; --b) {
            if (w(b) > best / 4) {
                candidate = b + 2;
                break;
            }
        }
        if (candidate - r > candidate / 4) {
            warnings_ |= kWarnWidthEdge;
            r = candidate;
        }
    }
    widthRatio_ = r;
    E_ = std::max(6, H_ * r / 16);
    for (int i = 0; i < strokeCount_; ++i) {
        StrokeRecord& s = strokes_[i];
        if ((s.flags & 0x18) == 0x08 && !(s.flags & 0x22) && s.region >= 0 &&
            regionLength(i) * r < s.measure * 16)
            s.flags |= 0x20;
    }
}

void ScanContext::accept(int i)
{
    StrokeRecord& s = strokes_[i];
    const int end = s.endLine;
    if (validLine(end)) {
        lineMark_[end] = 0;
        colValue_[end] = s.measure;
    }
    s.flags = static_cast<uint8_t>(s.flags + kAccepted);
    lm_ = s.measure;
    ++acceptedCount_;
    lastAccepted_ = i;
    if (s.measure < E_) {
        ++thinCount_;
        if (debugFlags_ & 0x40)
            E_ = s.measure;
        else if (validLine(end))
            colValue_[end] = clamp16(E_);
    }
}

void ScanContext::acceptStrokes()
{
    lm_ = 0;
    acceptedCount_ = 0;
    thinCount_ = 0;
    lastAccepted_ = -1;
    int p = -1;
    auto isShort = [&](int k) { return (baseFlags(k) & 0x08) != 0; };
    auto isThin = [&](int k) { return strokes_[k].measure < E_; };
    auto passes = [&](int k) {
        const int diff = std::abs(strokes_[k].measure - lm_);
        return diff <= lm_ / 4 || (diff <= lm_ / 3 && !(baseFlags(k) & 0x1A));
    };
    auto regionEnd = [&](int k) {
        const int r = strokes_[k].region;
        return r >= 0 && r < regionCount_ ? regions_[r].last : INT_MAX;
    };

    for (int i = 0; i < strokeCount_; ++i) {
        StrokeRecord& s = strokes_[i];
        if (!(s.flags & 0x02) && s.flags < kAccepted && validLine(s.endLine) &&
            lineMark_[s.endLine] == 10) {
            lineMark_[s.endLine] = 5;
            colValue_[s.endLine] = s.measure;
        }
        if (s.flags >= 0x20)
            continue;
        if ((s.flags & 0x02) && !(debugFlags_ & 0x100))
            continue;
        // Beside an upright stroke of its own letter, such a stroke measures
        // the slant, not the speed: taken as the step, it squeezed the blank
        // after the letter (a word space then read as none).
        if (crossesRows(i) && !passes(i) && lastAccepted_ >= 0 && s.region >= 0 &&
            s.region == strokes_[lastAccepted_].region && !crossesRows(lastAccepted_))
            continue;
        // So it does beside an upright stroke of its letter that waits to be
        // taken: accepted over it, it dropped that stroke. An upright stroke
        // that measures less than two thirds of the leaning one is a hairline
        // beside a heavy diagonal (a serif "N") and is not preferred.
        if (crossesRows(i) && !passes(i) && p >= 0 && s.region >= 0 && s.region == strokes_[p].region &&
            !crossesRows(p) && !isShort(p) && 3 * strokes_[p].measure >= 2 * s.measure)
            continue;

        int d = 0;
        if (p >= 0 && strokes_[p].endLine < s.startLine) {
            if (s.startLine - strokes_[p].endLine > 50)
                d = 1;
            else if (regionEnd(p) < s.startLine &&
                     ((!isShort(p) && !isThin(p)) || strokes_[p].measure < regionLength(p)))
                d = 1;
        }
        if (d == 0 && passes(i))
            d = 2;
        if (d == 0 && !(s.flags & 0x02)) {
            if (!isShort(i) && !isThin(i) && s.measure > lm_) {
                d = 2;
            } else if (p < 0) {
                bool keepOut = false;
                if (lastAccepted_ >= 0 && s.region >= 0 && s.region == strokes_[lastAccepted_].region)
                    keepOut = (isShort(i) && s.startLine < strokes_[lastAccepted_].endLine + lm_) ||
                              s.measure < lm_;
                if (!keepOut)
                    p = i;
            } else if (regionEnd(p) < s.endLine) {
                d = 1;
            } else if (isShort(i) == isShort(p)) {
                if (!isShort(i)) {
                    if (s.measure > strokes_[p].measure)
                        p = i;
                } else if (std::abs(s.measure - lm_) <= std::abs(strokes_[p].measure - lm_)) {
                    p = i;
                }
            } else if (!isShort(i)) {
                p = i;
            }
        }
        if (d == 1) {
            const int acc = p;
            accept(p);
            p = -1;
            if (passes(i)) {
                d = 2;
            } else {
                const bool otherRegion = s.region != strokes_[acc].region;
                if (otherRegion || (s.measure >= lm_ && (!isShort(i) ||
                                                         s.startLine >= strokes_[acc].endLine + lm_)))
                    p = i;
            }
        }
        if (d == 2) {
            accept(i);
            p = -1;
        }
    }
    if (p >= 0)
        accept(p);

    // Strokes close to their accepted neighbours join them.
    lm_ = 0;
    for (int i = 0; i < strokeCount_; ++i) {
        const StrokeRecord& s = strokes_[i];
        if (s.flags >= kAccepted) {
            lm_ = s.measure;
            continue;
        }
        if (s.flags >= 0x20)
            continue;
        const int diff = std::abs(s.measure - lm_);
        if (diff <= lm_ / 3 && (!(s.flags & 0x1A) || diff <= lm_ / 4))
            accept(i);
    }

    if (thinCount_ * 10 > acceptedCount_)
        warnings_ |= kWarnThinStrokes;
    dismissThinStrokes();
    dismissLightArms();
}

// A stroke clearly lighter than the strokes accepted in the letters around it,
// also for the width of its own letter, is a thin stroke of its face (the
// hairline leg and the feet of a serif "д", the tail of a "ζ"), not a faster
// pen: taken as the step, such strokes drew their letter up to half as wide
// again as its neighbours. A faster pen narrows the letter with its strokes,
// so that they stay as heavy for their letter, and they are kept. The lines
// of a dismissed stroke run at the step of the strokes around it.
void ScanContext::dismissThinStrokes()
{
    // Strokes that lean across the rows (the pen held at an angle) measure
    // their lean as well as their weight.
    if (slant_ != 0)
        return;
    int order[kMaxStrokes]; // accepted strokes with a region, by end line
    int n = 0;
    for (int i = 0; i < strokeCount_; ++i) {
        if (strokes_[i].flags < kAccepted || strokes_[i].region < 0 || strokes_[i].region >= regionCount_)
            continue;
        int at = n++;
        for (; at > 0 && strokes_[order[at - 1]].endLine > strokes_[i].endLine; --at)
            order[at] = order[at - 1];
        order[at] = i;
    }
    auto weight = [&](int s) { return strokes_[s].measure * 1024 / regionLength(s); };
    bool thin[kMaxStrokes] = {};
    constexpr int kAround = 3; // strokes of other letters looked at on each side
    constexpr int kLeastNeighbours = 2;
    for (int k = 0; k < n; ++k) {
        const int i = order[k];
        auto other = [&](int s) {
            return strokes_[s].region != strokes_[i].region && !(baseFlags(s) & 0x08);
        };
        int measures[2 * kAround];
        int weights[2 * kAround];
        int count = 0;
        auto takeNeighbours = [&](int step) {
            int taken = 0;
            for (int j = k + step; j >= 0 && j < n && taken < kAround; j += step)
                if (other(order[j])) {
                    measures[count] = strokes_[order[j]].measure;
                    weights[count++] = weight(order[j]);
                    ++taken;
                }
            return taken;
        };
        // The first and the last letters of a swipe have neighbours on one
        // side only, and are judged against those: the thin stem of a light
        // face's first letter, taken as the step, drew that letter twice as
        // wide as the next ones.
        const int before = takeNeighbours(-1);
        const int after = takeNeighbours(+1);
        // A stroke below E runs at E already.
        if (before + after < kLeastNeighbours || strokes_[i].measure < E_)
            continue;
        thin[k] = strokes_[i].measure * 5 < middleOf(measures, count) * 4 &&
                  weight(i) * 5 < middleOf(weights, count) * 4;
    }
    bool dropped[kMaxStrokes] = {};
    for (int k = 0; k < n; ++k)
        dropped[order[k]] = thin[k];
    unacceptStrokes(dropped);
}

// A letter drawn of slanted strokes only, three or more of them (a "w"),
// has arms of different weight: the face thins the arms that meet inside
// the letter, and at small sizes the rows of a thin arm round down to a run
// or two less. Taken as the step, a light arm drew the letter up to a
// quarter wider than its neighbours (read as "vv"). The heaviest arm
// measures the speed; an arm clearly lighter than it does not set the step
// (its lines run at the step of the strokes around it). All the arms are
// judged against the letter as it was accepted, so that the order in which
// the pen meets them (the swipe's direction) does not matter. A letter with
// an upright stroke (its rows end within four lines of each other: the stem
// of a "k", the middle of an "ω") keeps its strokes, and so does a letter
// of one or two slanted strokes (a "v", a "y").
void ScanContext::dismissLightArms()
{
    auto arm = [&](int k) { return strokes_[k].flags >= kAccepted && !(baseFlags(k) & 0x08); };
    auto run = [&](int k) { return strokes_[k].measure / 3; };
    auto upright = [&](int k) { return strokes_[k].endLine - strokes_[k].startLine - run(k) <= 4; };
    bool light[kMaxStrokes] = {};
    for (int i = 0; i < strokeCount_; ++i) {
        const int region = strokes_[i].region;
        if (!arm(i) || region < 0)
            continue;
        int arms = 0;
        int heaviest = -1;
        bool hasUpright = false;
        for (int j = 0; j < strokeCount_; ++j) {
            if (strokes_[j].region != region || !arm(j))
                continue;
            ++arms;
            hasUpright |= upright(j);
            if (heaviest < 0 || strokes_[j].measure > strokes_[heaviest].measure)
                heaviest = j;
        }
        light[i] = arms >= 3 && !hasUpright && crossesRows(heaviest) &&
                   strokes_[i].measure * 20 < strokes_[heaviest].measure * 17;
    }
    unacceptStrokes(light);
}

// The strokes marked in `dropped` no longer set the step: their end lines
// become plain lines of the plan, whose step comes from the strokes around.
void ScanContext::unacceptStrokes(const bool* dropped)
{
    for (int i = 0; i < strokeCount_; ++i) {
        if (!dropped[i])
            continue;
        StrokeRecord& s = strokes_[i];
        s.flags = static_cast<uint8_t>(s.flags - kAccepted);
        if (validLine(s.endLine)) {
            lineMark_[s.endLine] = 5;
            colValue_[s.endLine] = s.measure;
        }
    }
    // A kept stroke that ends on the line of a dropped one keeps its step.
    for (int i = 0; i < strokeCount_; ++i) {
        const StrokeRecord& s = strokes_[i];
        if (s.flags < kAccepted || !validLine(s.endLine) || lineMark_[s.endLine] != 5)
            continue;
        lineMark_[s.endLine] = 0;
        colValue_[s.endLine] = clamp16(s.measure < E_ && !(debugFlags_ & 0x40) ? E_ : s.measure);
    }
}

void ScanContext::stalls()
{
    const int T = 3 * E_;
    const int Ws = 10 * E_;
    const int N = totalLines_;
    stallTop_ = 0;
    stallRing_[0] = 0;
    if (N <= 0)
        return;
    lineMark_[0] = 2;
    colValue_[0] = clamp16(Ws);
    // A flat stroke (a bar, the base of a "д", the middle of an "е") shows
    // the same picture for as many lines as the pen takes to pass it, which
    // grows with the lines per pixel while T does not: at 4 or 5 lines per
    // pixel such a stroke outlasted T and became a hard restart that
    // squeezed the letters after it. A still picture must also last two
    // steps of an accepted stroke near it (below), which is more than 3E
    // only above one and a half lines per column; a pause of the pen lasts
    // longer, and the long ones are cut out before the passes. A blank still
    // picture takes the accepted stroke nearest before it (of the first
    // letter: after it); a still picture of ink (a flat stroke) the one
    // nearest to it on either side: the nearest before alone made the bound
    // depend on the direction of the swipe (a thin stroke of the letter
    // before a wide "e", met first when the pen is turned round, made the
    // flat middle of the "e" a stall). The blanked lines every swipe starts
    // with keep their restart. A stroke of up to 3T
    // counts as a step: one measured across a stall of more than T lines
    // measures more (three runs each longer than the stall), while strokes
    // passed at five or six lines per column measure more than Ws / 2;
    // skipped, they left the bound to a thinner stroke far back, and a word
    // space became a stall.
    auto measured = [&](int q) { return lineMark_[q] == 0 && colValue_[q] > 0 && colValue_[q] <= 3 * T; };
    auto showsInk = [&](int line) {
        if (line < 0 || line >= N)
            return false;
        uint64_t ink[kSpeckWords];
        inkOf(input_ + line * lineLen_, inUse_, ink);
        uint64_t any = 0;
        for (int w = 0; w < kSpeckWords; ++w)
            any |= ink[w];
        return any != 0;
    };
    // The still picture is the stall counter's, which also runs on over
    // lines that change by less than a cell: the thin strokes of a light
    // face (a monospaced one at small print) and the paper of a word space
    // before them. A pen stood only where it sent the same line over and
    // over: the picture is a stall when its longest run of equal lines with
    // ink lasts more than T and the bound above. A blank still picture (a
    // word space or a gap between letters, a pause on paper) is the pause
    // pass's to judge against the line's own word spaces: taken for a stall,
    // it squeezed the word spaces of a monospaced line to a letter gap.
    auto stoodOnInk = [&](int from, int to) {
        int longest = 0;
        int run = 0;
        for (int q = from; q < to; ++q) {
            run = q > from && std::memcmp(input_ + q * lineLen_, input_ + (q - 1) * lineLen_,
                                          static_cast<size_t>(lineLen_)) == 0
                      ? run + 1
                      : 1;
            if (showsInk(q))
                longest = std::max(longest, run);
        }
        return longest;
    };
    auto stillBound = [&](int from, int to) {
        if (from <= 1)
            return 0;
        int before = -1;
        for (int q = std::min(from, N - 1); q > 0 && before < 0; --q)
            before = measured(q) ? q : -1;
        int after = -1;
        for (int q = std::max(from, 1); q < N && after < 0; ++q)
            after = measured(q) ? q : -1;
        const bool flat = showsInk(to - 1);
        const int q = after < 0 || (before >= 0 && (!flat || from - before <= after - to)) ? before : after;
        return q < 0 ? 0 : 2 * static_cast<int>(colValue_[q]);
    };
    for (int i = 0; i < regionCount_; ++i) {
        const RegionRecord& r = regions_[i];
        if (r.kind < 0)
            continue;
        bool open = false;
        bool soft = false;
        for (int x = std::max(0, r.first + T / 2); x < r.last + 2 && x < N; ++x) {
            if (x > 0 && unchanged_[x] < unchanged_[x - 1]) {
                const int before = unchanged_[x - 1];
                if (!open) {
                    // The restart every swipe starts with keeps its rule.
                    const int from = x - before;
                    const int still = from <= 1 ? before : stoodOnInk(from, x);
                    if (still > T && still > stillBound(from, x)) {
                        open = true;
                        soft = unchanged_[x] == 0;
                    }
                } else if (before < T) {
                    open = false;
                }
                // An accepted stroke that ends where the pen moves on was
                // measured across the stall: it restarts the plan instead.
                const bool acrossStall = lineMark_[x] == 0 && colValue_[x] > Ws / 2;
                if (open && (lineMark_[x] > 0 || acrossStall)) {
                    stallTop_ = (stallTop_ + 1) % kStallRing;
                    stallRing_[stallTop_] = x;
                    colValue_[x] = clamp16(before);
                    lineMark_[x] = static_cast<int16_t>(soft && lineMark_[x] == 10 ? 1 : 2);
                }
            }
            // A stroke measured across a stall is as wide as the stall, not
            // the pen's speed: dismiss it and make the stall a hard restart.
            const int v = colValue_[x];
            const int mark = lineMark_[x];
            const int s = stallRing_[stallTop_];
            if (v > Ws / 2 && (mark == 0 || mark > 3) && (x - s - 1) * 3 < v) {
                lineMark_[x] = 10;
                lineMark_[s] = 2;
                int q = s - std::max<int>(colValue_[s], 0) - 1;
                while (q >= 0 && lineMark_[q] >= 1 && lineMark_[q] <= 3 && (x - q - 1) * 3 < v) {
                    lineMark_[q] = 2;
                    q = q - std::max<int>(colValue_[q], 0) - 1;
                }
            }
        }
    }
}

void ScanContext::lineWindow()
{
    const int N = totalLines_;
    int first = INT_MAX;
    for (int i = 0; i < regionCount_; ++i) {
        const RegionRecord& r = regions_[i];
        if (r.kind >= 0 && r.first > 0)
            first = std::min<int>(first, r.first);
    }
    F_ = first == INT_MAX ? -2 : first - 1;
    Z_ = N;
    for (int i = regionCount_ - 1; i >= 0; --i) {
        const RegionRecord& r = regions_[i];
        if (r.kind >= 0 && r.last < N - 2) {
            Z_ = r.last + 1;
            break;
        }
    }
}

void ScanContext::columnPlan()
{
    const int N = std::min(totalLines_, kMaxLines);
    const int Ws = 10 * E_;
    const int T = 3 * E_;
    int C = 0;
    int a = 0;
    int s = 0;
    int next = -1;     // the next marked line
    int dir = 0;       // direction of the step's change toward the next width
    int slope = 0;     // whole units per line
    int carry = 0;     // remainder per span, as in line drawing
    int span = 1;
    int acc = 0;
    bool consumed = false;

    auto keep = [&](int L) {
        colValue_[L] = clamp16(C + 1);
        if (L >= F_ && L <= Z_)
            ++C;
    };
    auto widthOf = [&](int line) {
        const int m = lineMark_[line];
        return m == 1 ? Ws / 4 : m == 2 ? Ws : static_cast<int>(colValue_[line]);
    };

    for (int L = 0; L < N; ++L) {
        const int mark = lineMark_[L];
        if (mark < 5) {
            const int w = widthOf(L);
            const int stallLength = colValue_[L]; // of a restart line
            if (mark == 2 && L > T / 2)
                warnings_ |= kWarnHardStall;
            if (mark == 1 || mark == 2) {
                keep(L);
                a = 0;
            }
            s = w;
            next = -1;
            int wn = w;
            for (int j = L + 1; j < N; ++j) {
                const int m = lineMark_[j];
                if (m >= 5)
                    continue;
                // A short pause between two strokes says less about the speed
                // than the strokes do.
                if (m == 1 && Ws / 4 < w && mark == 0 && colValue_[j] <= 3 * T) {
                    lineMark_[j] = 10;
                    continue;
                }
                next = j;
                wn = widthOf(j);
                break;
            }
            int from = w;
            if (L == 0 && mark == 2 && next >= 0 && lineMark_[next] == 0) {
                // The restart every swipe starts with is no pause of the pen
                // either: a step running down from the stall width to the
                // first accepted stroke squeezed whatever comes before that
                // stroke (the full stop and the round letter a turned swipe
                // starts with, the bar of a "T").
                from = wn;
                s = wn;
            } else if (mark == 1 && next >= 0 && lineMark_[next] == 0 && wn > w) {
                from = wn;
                // A still picture that began with the swipe (the blanked
                // lines every swipe starts with) is no pause of the pen: the
                // lines below its restart run at the first stroke's step, not
                // at a quarter of the stall width, which drew the first letter
                // up to twice as wide as the next ones (and the full stop
                // that a turned swipe starts with as a dash).
                if (L - stallLength <= 1)
                    s = wn;
            }
            span = next >= 0 ? next - L : 1;
            const int change = std::abs(wn - from);
            dir = wn > from ? 1 : wn < from ? -1 : 0;
            slope = change / span;
            carry = change - slope * span;
            acc = 0;
            consumed = false;
            if (mark == 0) {
                a += E_;
                if (s < a) {
                    keep(L);
                    a -= s;
                } else {
                    colValue_[L] = clamp16(-1 - C);
                }
                lineMark_[L] = clamp16(s);
            }
            continue;
        }

        lineMark_[L] = 0;
        colValue_[L] = clamp16(-1 - C);
        if (next >= 0 && !consumed && (lineMark_[next] == 1 || lineMark_[next] == 2) &&
            L >= next - colValue_[next]) {
            // The lines of a stall show the same picture: one of them is
            // kept, the rest fall under a step as long as the stall.
            const int length = colValue_[next];
            s = lineMark_[next] == 1 ? length * 5 / 2 : length * 10;
            a = 0;
            acc = 0;
            keep(L);
            consumed = true;
            continue;
        }
        if (dir != 0) {
            s += dir * slope;
            acc += carry;
            if (acc >= span) {
                acc -= span;
                s += dir;
            }
        }
        a += E_;
        if (s < a) {
            keep(L);
            a -= s;
        }
    }
    C_ = C;
}

} // namespace ovscan
