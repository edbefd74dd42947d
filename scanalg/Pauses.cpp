// A pen that stands still on the paper sends the same line over and over.
// Before pass 1 such pauses are cut out of the swipe, so that the passes see
// the pen moving on without stopping: a pause becomes no column of the line
// image and no gap.
//
// The lines are compared after their specks are cleared (see Specks.cpp: a
// standing pen sees the same picture within sensor noise). A speck touching
// the ink is not lone and stays, and a worn sensor flips a few pixels of
// every line, so that no two lines of a standing pen are equal: each line
// is compared as it shows through that noise, every pixel as at least two
// of the line and the lines before and after it show it (a speck lasts a
// line or two, a printed mark at least as many lines as the pen takes per
// pixel). A line or two that still differ from the run around them by a
// pixel or two are counted in that run (a line at the end of a run counts
// in its length where the speed is read). A run of kSteadyLines or more (a
// standing pen, a bar or a blank) is then cleared of the noise: every pixel
// of its lines as most of the five nearest lines of the run show it, so
// that the passes after this one see a standing pen send one line over and
// over, as on a clean sensor. While the pen moves, a picture column repeats
// for about as many lines as the pen takes per pixel, v: the runs of equal
// lines with ink around a run tell v.
//
// What a stroke, a bar or a word space is depends on the size of the print,
// so every bound below grows with the print's height H, read from the lines
// themselves (see printHeight: about the x-height, whatever fragments of the
// neighbouring lines the sensor also sees); the bounds in pixels and columns
// are those of small print. Only a run between runs of a moving pen over ink
// is judged, and only one of at least kStillLines lines:
//   - with ink across the text (a stem: a run of more ink pixels than both
//     kTallRun and H / 2), the larger of kStillPixels and H / 4 columns'
//     worth at v or more is the pen standing on a stroke; it keeps as many
//     lines as the stems around it take;
//   - with other ink (arcs, bars), the larger of kFlatPixels and 3H / 4
//     columns' worth or more, since the bars of some letters are that long,
//     and the larger of kFlatPixels and H when the line shows one stroke
//     alone (the foot of an "L", half the bar of a "T": about two thirds of
//     the x-height, and H reads a little below the x-height); it keeps v
//     lines;
//   - paper far wider than any word space of the line is the pen standing
//     between two letters or on a space, which the lines cannot tell apart.
//     Blanks are measured at the mean speed around (in sixteenths of a
//     line), which may differ by a third from the speed within them. What a
//     word space is depends on the face as well as on H: a word space of a
//     monospaced face is a whole cell, up to twice H, and its narrow letters
//     leave gaps as wide as a word space of proportional print. So the word
//     spaces are read from the line's own blanks that may be word spaces
//     (from the larger of kNarrowestSpace and H / 4 columns on): where these
//     fall into two classes whose mean widths lie kSpaceRatio apart (the
//     gaps between letters and the word spaces), the wide class; where they
//     do not, all of them, if they are word-space wide (H / 2 or more). Up
//     to kMostPauses of the widest blanks are set aside as pauses when the
//     rest show word spaces that they exceed as a pause must; two word
//     spaces count only when they are alike. A pause is wider than half as
//     wide again as the widest word space (a space after a comma or a full
//     stop, a loose space of a justified line, a slower pen), or twice the
//     one word space a line shows, and than kWidestBlank columns, which grow
//     by kBlankGrowth columns per pixel of H above kOrdinaryHeight. A line
//     that shows no word space (a line cut from a page, whose spaces hold
//     fragments of the neighbouring lines, or a blank alone) tells nothing
//     of its face: only a blank wider than kNoSpaceSeen H is a pause there.
//     What is kept of a pause is measured against the line's middle blank
//     (the lower median of its blanks up to the larger of kWidestBlank and
//     2H columns): when what is left without the shortest pause
//     (kShortestPause lines) is narrower, it was a gap between letters and
//     keeps kLetterGap columns' worth; otherwise it keeps the middle blank,
//     or the line's middle word space where the middle blank is well below
//     every word space (a gap between letters of monospaced print).
//     No word space of any face, proportional or monospaced, is taken for
//     a pause, and a long pause between two letters still leaves a gap.
// A pause on ink shorter than these bounds is left to the stall rules of the
// column plan; a shorter one on paper stays a gap. Paper before the first ink
// and after the last is left as it is, and so are the blanked first lines.
#include "ScanContext.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

namespace ovscan {

namespace {

// Lines, or columns' worth at v lines per column where so named.
constexpr int kStillLines = 48;       // the shortest run that can be a pause
constexpr int kStillPixels = 8;       // a pause on a stem, columns
constexpr int kFlatPixels = 20;       // a pause on other ink, columns
constexpr int kTallRun = 8;           // ink pixels of a stem across the text
constexpr int kWidestBlank = 28;      // the narrowest pause on paper, columns
constexpr int kOrdinaryHeight = 24;   // the print height kWidestBlank is for, pixels
constexpr int kBlankGrowth = 2;       // columns it grows by per pixel of height above
constexpr int kNarrowestSpace = 7;    // the narrowest blank that may be a word space, columns
constexpr int kShortestPause = 60;    // lines
constexpr int kLetterGap = 2;         // a gap between letters kept, columns
constexpr int kBlipLines = 2;         // lines a speck on the ink may break a run for
constexpr int kBlipPixels = 2;        // pixels such lines differ by
constexpr int kSteadyLines = 12;      // a run this long shows one picture through the noise
constexpr int kHeightSamples = 1024;  // runs looked at for the height of the print
constexpr int kLeastHeight = 3;       // ink runs shorter than this tell no height, pixels
constexpr int kHeightLines = 48;      // lines needed to tell the height
constexpr int kMaxBlanks = 256;       // blanks looked at for the word spaces
constexpr int kSpaceRatio = 17;       // tenths: letter gaps and word spaces apart
constexpr int kMostPauses = 2;        // of the widest blanks that may be pauses
constexpr int kNoSpaceSeen = 4;       // x H: a pause where the line shows no word space

// Whether two lines differ by at most kBlipPixels pixels.
bool near(const uint64_t* a, const uint64_t* b)
{
    // Lines of a moving pen mostly differ by many pixels: stop counting early.
    int d = 0;
    for (int w = 0; w < kSpeckWords; ++w) {
        for (uint64_t x = a[w] ^ b[w]; x != 0; x &= x - 1) {
            if (++d > kBlipPixels)
                return false;
        }
    }
    return true;
}

bool same(const uint64_t* a, const uint64_t* b)
{
    uint64_t d = 0;
    for (int w = 0; w < kSpeckWords; ++w)
        d |= a[w] ^ b[w];
    return d == 0;
}

bool anyInk(const uint64_t* a)
{
    uint64_t v = 0;
    for (int w = 0; w < kSpeckWords; ++w)
        v |= a[w];
    return v != 0;
}

// A line as a standing pen shows it through the sensor's noise: every pixel
// as at least two of the line and the lines before and after it show it.
void steadyOf(const uint64_t* before, const uint64_t* cur, const uint64_t* after, uint64_t* steady)
{
    for (int w = 0; w < kSpeckWords; ++w)
        steady[w] = (before[w] & cur[w]) | (before[w] & after[w]) | (cur[w] & after[w]);
}

// The length of the longest run of consecutive ink pixels, across words.
int longestRun(const uint64_t* a)
{
    int best = 0;
    int run = 0;
    for (int w = 0; w < kSpeckWords; ++w) {
        uint64_t x = a[w];
        int pos = 0; // pixels of the word looked at
        while (x != 0) {
            const int paper = std::countr_zero(x);
            if (paper > 0) {
                best = std::max(best, run);
                run = 0;
                x >>= paper;
                pos += paper;
            }
            const int ink = std::countr_one(x);
            run += ink;
            pos += ink;
            x = ink == 64 ? 0 : x >> ink;
            if (pos < 64) {
                best = std::max(best, run);
                run = 0;
            }
        }
        if (pos < 64) {
            best = std::max(best, run);
            run = 0;
        }
    }
    return std::max(best, run);
}

// The number of runs of consecutive ink pixels, across words.
int inkRuns(const uint64_t* a)
{
    int runs = 0;
    uint64_t carry = 0; // the last pixel of the word before
    for (int w = 0; w < kSpeckWords; ++w) {
        const uint64_t x = a[w];
        runs += std::popcount(x & ~((x << 1) | carry));
        carry = x >> 63;
    }
    return runs;
}

// A run of a pen moving over ink, whose length tells the speed; a line
// that only adds a speck to the run before does not.
bool movingOverInk(const LineRun& run)
{
    return run.ink && run.length < kStillLines && !(run.blip && run.length == 1);
}

// What a line's blanks tell of its word spaces, in columns.
struct WordSpaces {
    int widest = 0;
    int count = 0; // 0: too few to tell
    int middle = 0; // the middle one
    int narrowest = 0;
};

// The first index of the upper class of the sorted widths[0..count) when
// they fall into two classes (split where the classes are most apart in the
// logarithm of the width, the upper one of two at least) whose mean widths
// lie kSpaceRatio apart; 0 when they do not.
int upperClassOf(const int* widths, int count)
{
    double logs[kMaxBlanks];
    double total = 0;
    for (int k = 0; k < count; ++k) {
        logs[k] = std::log(static_cast<double>(widths[k]));
        total += logs[k];
    }
    int from = 0;
    double best = 0;
    double lower = 0;
    for (int k = 1; k + 2 <= count; ++k) {
        lower += logs[k - 1];
        const double apart = (total - lower) / (count - k) - lower / k;
        const double score = static_cast<double>(k) * (count - k) * apart * apart;
        if (score > best) {
            best = score;
            from = k;
        }
    }
    if (from == 0)
        return 0;
    long narrow = 0;
    long wide = 0;
    for (int k = 0; k < count; ++k)
        (k < from ? narrow : wide) += widths[k];
    // Mean widths compared without dividing: wide / (count - from) against
    // kSpaceRatio / 10 x narrow / from.
    return 10 * wide * from >= kSpaceRatio * narrow * (count - from) ? from : 0;
}

// The widest blank that may still be a word space of a line whose word
// spaces are `words`: half as wide again as its widest one (a space after a
// comma or a full stop, a loose space of a justified line, a slower pen),
// or twice the one word space the line shows.
int pauseOver(const WordSpaces& words)
{
    return words.count == 1 ? 2 * words.widest : 3 * words.widest / 2;
}

// The word spaces a line shows among the sorted widths[0..count) of its
// blanks that may be word spaces (see the top of this file); count 0 when
// the line tells too little.
WordSpaces wordSpacesOf(const int* widths, int count, int height)
{
    // A blank alone is measured against nothing.
    if (count < 2)
        return {};
    for (int pauses = std::min(kMostPauses, count - 1); pauses >= 0; --pauses) {
        const int n = count - pauses;
        const int from = upperClassOf(widths, n);
        if (from == 0 && widths[(n - 1) / 2] < height / 2)
            continue;
        // Two blanks are word spaces only when they are alike.
        if (n - from == 2 && 2 * widths[n - 1] > 3 * widths[from])
            continue;
        const WordSpaces words{widths[n - 1], n - from, widths[from + (n - from) / 2], widths[from]};
        bool far = true;
        for (int k = n; k < count; ++k)
            far = far && widths[k] > pauseOver(words);
        if (far)
            return words;
    }
    return {};
}

} // namespace

int ScanContext::keptLine(int line) const
{
    if (cutLines_ == 0)
        return line;
    if (line < 0 || line > kMaxLines || (pauseLines_[line / 64] & (uint64_t{1} << (line % 64))))
        return -1;
    int cut = 0;
    for (int w = 0; w < line / 64; ++w)
        cut += std::popcount(pauseLines_[w]);
    cut += std::popcount(pauseLines_[line / 64] & ((uint64_t{1} << (line % 64)) - 1));
    return line - cut;
}

int ScanContext::movingRunsAround(int run, int* lengths) const
{
    // Up to four runs of equal lines with ink on either side that are short
    // enough to be the pen moving, in increasing length.
    // A line that only adds a speck to the run before is part of it.
    auto length = [this](int r) {
        const bool speck = r + 1 < runCount_ && runs_[r + 1].blip && runs_[r + 1].length == 1;
        return runs_[r].length + (speck ? 1 : 0);
    };
    int count = 0;
    for (int r = run - 1, seen = 0; r >= 0 && seen < 4; --r) {
        if (movingOverInk(runs_[r])) {
            lengths[count++] = length(r);
            ++seen;
        }
    }
    for (int r = run + 1, seen = 0; r < runCount_ && seen < 4; ++r) {
        if (movingOverInk(runs_[r])) {
            lengths[count++] = length(r);
            ++seen;
        }
    }
    for (int k = 1; k < count; ++k)
        for (int j = k; j > 0 && lengths[j - 1] > lengths[j]; --j)
            std::swap(lengths[j - 1], lengths[j]);
    return count;
}

int ScanContext::pixelLinesAround(int run) const
{
    // The median length of the runs of the moving pen around.
    int lengths[8];
    const int count = movingRunsAround(run, lengths);
    if (count == 0)
        return kStillLines / kStillPixels;
    return std::max(1, lengths[count / 2]);
}

int ScanContext::sixteenthsAround(int run) const
{
    // The mean length of the middle half of the runs of the moving pen
    // around, in sixteenths of a line: a pen at 2.5 lines per column makes
    // runs of 2 and 3 lines, whose median is either.
    int lengths[8];
    const int count = movingRunsAround(run, lengths);
    if (count == 0)
        return 16 * kStillLines / kStillPixels;
    const int from = count / 4;
    const int to = count - count / 4;
    int sum = 0;
    for (int k = from; k < to; ++k)
        sum += lengths[k];
    return std::max(16, (16 * sum + (to - from) / 2) / (to - from));
}

int ScanContext::stemLinesAround(int run, int pixelLines, int stemPixels) const
{
    // The median length of up to four runs across the text on either side
    // that are short enough to be the pen moving over a stem: as many lines
    // as a stem takes. Runs are looked at in the cleaned buffer.
    int lengths[8];
    int count = 0;
    auto look = [&](int r) {
        const LineRun& other = runs_[r];
        if (!movingOverInk(other))
            return false;
        uint64_t ink[kSpeckWords];
        inkOf(input_ + other.start * lineLen_, inUse_, ink);
        if (longestRun(ink) <= stemPixels)
            return false;
        lengths[count++] = other.length;
        return true;
    };
    for (int r = run - 1, seen = 0; r >= 0 && seen < 4; --r)
        seen += look(r) ? 1 : 0;
    for (int r = run + 1, seen = 0; r < runCount_ && seen < 4; ++r)
        seen += look(r) ? 1 : 0;
    if (count == 0)
        return pixelLines;
    std::nth_element(lengths, lengths + count / 2, lengths + count);
    return std::max(pixelLines, lengths[count / 2]);
}

int ScanContext::printHeight(int firstRun, int lastRun) const
{
    // The height of the print from the longest ink run across the text of
    // each line with ink (a run of equal lines counts as many lines as it
    // has, up to kStillLines: a stem of large print, slowly swiped, is one
    // long run, and a pause counts no more than that). Most lines cross
    // arcs, bars and thin strokes, whose runs are short; the stems of small
    // letters give the x-height, those of capitals, ascenders and
    // descenders more, and the fragments of the lines above and below that
    // the edges of the sensor cut less (print of the same size). The
    // x-height is the median of the runs at least half as tall as the
    // tallest. Up to kHeightSamples runs spread over the text are looked at.
    if (lastRun < firstRun)
        return 0;
    const int step = (lastRun - firstRun + 1) / kHeightSamples + 1;
    int lines[8 * kSpeckWords * 8 + 1] = {};
    int total = 0;
    for (int r = firstRun; r <= lastRun; r += step) {
        if (!runs_[r].ink || (runs_[r].blip && runs_[r].length == 1))
            continue;
        uint64_t ink[kSpeckWords];
        inkOf(input_ + runs_[r].start * lineLen_, inUse_, ink);
        const int height = longestRun(ink);
        if (height < kLeastHeight)
            continue;
        const int weight = std::min(runs_[r].length, kStillLines);
        lines[height] += weight;
        total += weight;
    }
    if (total < kHeightLines)
        return 0;
    // The tallest ink runs (the top twentieth of the lines), then the
    // median of the lines whose run is at least half as tall.
    int above = 0;
    int top = static_cast<int>(std::size(lines)) - 1;
    for (; top > 0 && 20 * (above + lines[top]) < total; --top)
        above += lines[top];
    int tall = 0;
    for (int h = top / 2; h <= top; ++h)
        tall += lines[h];
    for (int h = top / 2, seen = 0; h <= top; ++h) {
        seen += lines[h];
        if (2 * seen >= tall)
            return h;
    }
    return top;
}

// The whole swipe is in the buffer: clears the specks of every line, finds
// the pauses and cuts them out (see the top of this file).
void ScanContext::cleanTextLines()
{
    const int lines = std::min(std::max<int32_t>(pending_, 0) / lineLen_, kMaxLines);
    const int from = (options_ & 0x02) ? 50 : 0;
    runCount_ = 0;
    cutLines_ = 0;
    uncutLines_ = lines;
    std::memset(pauseLines_, 0, sizeof pauseLines_);
    if (lines <= from)
        return;

    // Each line is cleaned of its specks, then compared with the line before
    // as the passes will see both; equal lines make runs.
    uint8_t lastData[32] = {};
    uint8_t bytes[32];
    auto inkOfLine = [&](int l, uint64_t* ink) {
        if (l >= lines) {
            std::memset(ink, 0, sizeof(uint64_t) * kSpeckWords);
            return 0;
        }
        const int kind = repairedLine(l, lastData, bytes);
        if (kind & kDataLine)
            std::memcpy(lastData, bytes, static_cast<size_t>(lineLen_));
        inkOf(bytes, inUse_, ink);
        return kind;
    };
    // The lines of the last three runs, the newest first.
    uint64_t held[3][kSpeckWords] = {};
    int heldRuns = 0; // how many of them are known
    auto lengthen = [](LineRun& run, int lines) { run.length += lines; };
    // Adds line l, seen as `picture`, to the runs.
    auto addToRuns = [&](int l, const uint64_t* picture) {
        if (l > from && same(picture, held[0])) {
            lengthen(runs_[runCount_ - 1], 1);
            return;
        }
        // A speck on the edge of the ink is not lone and stays: a standing
        // pen shows its picture again after a line or two that differ from
        // it by a pixel or two. Such lines are part of the run.
        int blip = 0;
        if (heldRuns >= 2 && runs_[runCount_ - 1].length <= kBlipLines && same(picture, held[1])
            && near(held[0], held[1])) {
            blip = 1;
        } else if (heldRuns >= 3 && runs_[runCount_ - 1].length + runs_[runCount_ - 2].length <= kBlipLines
                   && same(picture, held[2]) && near(held[0], held[2]) && near(held[1], held[2])) {
            blip = 2;
        }
        if (blip > 0) {
            int lines = 1;
            for (int k = 0; k < blip; ++k)
                lines += runs_[--runCount_].length;
            heldRuns -= blip;
            std::memcpy(held[0], held[blip], sizeof held[0]);
            if (blip == 1)
                std::memcpy(held[1], held[2], sizeof held[1]);
            lengthen(runs_[runCount_ - 1], lines);
            return;
        }
        const bool blipLine = heldRuns > 0 && near(picture, held[0]);
        std::memcpy(held[2], held[1], sizeof held[2]);
        std::memcpy(held[1], held[0], sizeof held[1]);
        std::memcpy(held[0], picture, sizeof held[0]);
        heldRuns = std::min(heldRuns + 1, 3);
        runs_[runCount_++] = LineRun{l, 1, anyInk(picture), blipLine};
    };
    // The lines l - 2 .. l + 2 around line l as they came in, with their
    // kinds, and the pixels of lines l - 1 .. l + 1 that touch one other
    // inked pixel alone (see speckChanges; they need the lines beside
    // them); rings of rows, turned on by their pointers.
    uint64_t rawRows[5][kSpeckWords] = {};
    uint64_t singleRows[3][kSpeckWords] = {};
    uint64_t* raw[5] = {rawRows[0], rawRows[1], rawRows[2], rawRows[3], rawRows[4]};
    uint64_t* single[3] = {singleRows[0], singleRows[1], singleRows[2]};
    int kinds[5] = {};
    // Before the first line looked at: paper, or the last blanked lines.
    for (int k = 0; k < 5; ++k)
        if (from - 2 + k >= 0)
            kinds[k] = inkOfLine(from - 2 + k, raw[k]);
    for (int k = 0; k < 3; ++k)
        singleNeighbour(raw[k], raw[k + 1], raw[k + 2], single[k]);
    // The cleaned lines before the newest one, the older first.
    uint64_t cleanedRows[3][kSpeckWords] = {};
    uint64_t* cleaned[3] = {cleanedRows[0], cleanedRows[1], cleanedRows[2]};
    std::memcpy(cleaned[1], raw[1], sizeof cleanedRows[1]);
    for (int l = from; l <= lines; ++l) {
        uint64_t* clean = cleaned[2];
        if (l < lines) {
            std::memcpy(clean, raw[2], sizeof cleanedRows[2]);
            clearSpecks(l, kinds[2], raw + 1, single, clean);
            uint64_t* oldest = raw[0];
            for (int k = 0; k < 4; ++k) {
                raw[k] = raw[k + 1];
                kinds[k] = kinds[k + 1];
            }
            raw[4] = oldest;
            kinds[4] = inkOfLine(l + 3, raw[4]);
            uint64_t* oldestSingle = single[0];
            single[0] = single[1];
            single[1] = single[2];
            single[2] = oldestSingle;
            singleNeighbour(raw[2], raw[3], raw[4], single[2]);
        } else {
            std::memset(clean, 0, sizeof cleanedRows[2]);
        }
        // Line l - 1 as the runs see it: a pixel it alone shows, where the
        // lines before and after agree, is left out.
        if (l > from) {
            uint64_t steady[kSpeckWords];
            steadyOf(cleaned[0], cleaned[1], clean, steady);
            addToRuns(l - 1, steady);
        }
        uint64_t* oldestCleaned = cleaned[0];
        cleaned[0] = cleaned[1];
        cleaned[1] = cleaned[2];
        cleaned[2] = oldestCleaned;
    }

    for (int r = 0; r < runCount_; ++r)
        if (runs_[r].length >= kSteadyLines)
            clearStillNoise(runs_[r]);

    // The pauses, and what is kept of each.
    auto drop = [&](int first, int end) {
        for (int l = first; l < end; ++l)
            pauseLines_[l / 64] |= uint64_t{1} << (l % 64);
    };
    // The pen is seen moving over ink between the first and the last short
    // run with ink; a pause lies between them.
    int firstInk = runCount_;
    int lastInk = -1;
    for (int r = 0; r < runCount_; ++r) {
        if (runs_[r].ink && runs_[r].length < kStillLines) {
            firstInk = std::min(firstInk, r);
            lastInk = r;
        }
    }
    // The height of the print sets the scale of its blanks: a gap between
    // letters of proportional print is narrower than a quarter of it.
    const int height = printHeight(firstInk, lastInk);
    const int narrowest = std::max(kNarrowestSpace, height / 4);
    // The blanks inside the text that may be word spaces, in columns at the
    // mean speed around, narrowest first.
    int blanks[kMaxBlanks];
    int blankCount = 0;
    for (int r = firstInk + 1; r < lastInk && blankCount < kMaxBlanks; ++r) {
        const LineRun& run = runs_[r];
        if (run.ink || run.length < kStillLines / 4)
            continue;
        const int columns = 16 * run.length / sixteenthsAround(r);
        if (columns >= narrowest)
            blanks[blankCount++] = columns;
    }
    std::sort(blanks, blanks + blankCount);
    const WordSpaces words = wordSpacesOf(blanks, blankCount, height);
    // A pen standing on paper leaves a blank far wider than any word space
    // of the line, and wider than the widest space of print of this height.
    const int pauseBlank =
        std::max({kWidestBlank, kWidestBlank + kBlankGrowth * (height - kOrdinaryHeight),
                  words.count > 0 ? pauseOver(words) : kNoSpaceSeen * height});
    // What a pause that may lie on a word space keeps: the line's middle
    // blank.
    const int middleCount = static_cast<int>(
        std::upper_bound(blanks, blanks + blankCount, std::max(kWidestBlank, 2 * height)) - blanks);
    const int middleBlank =
        middleCount > 0 ? blanks[(middleCount - 1) / 2] : std::max(2 * kNarrowestSpace, height / 2);
    // Where the middle blank is well below every word space of the line
    // (under two thirds of the narrowest), it is a gap between letters
    // (monospaced print, whose narrow letters leave gaps as wide as a word
    // space of proportional print): a pause on a word space keeps the
    // line's middle word space instead, which the middle blank turned into
    // a gap between two words.
    const int keptSpace = words.count > 0 && 3 * middleBlank < 2 * words.narrowest ? words.middle : middleBlank;
    // Stems of large print are wider than kStillPixels, their strokes
    // thicker than kTallRun, their bars longer than kFlatPixels. A stroke
    // seen alone, the foot or bar of a letter, is longer than three
    // quarters of the height read; a pen standing on it is not told from
    // it below that length.
    const int stemPixels = std::max(kTallRun, height / 2);
    const int stillPixels = std::max(kStillPixels, height / 4);
    const int flatPixels = std::max(kFlatPixels, 3 * height / 4);
    const int barPixels = std::max(kFlatPixels, height);

    bool any = false;
    for (int r = 0; r < runCount_; ++r) {
        const LineRun& run = runs_[r];
        if (run.length < kStillLines)
            continue;
        const int end = run.start + run.length;
        if (r < firstInk || r > lastInk)
            continue;
        if (run.ink) {
            // A stem crosses the text: its ink runs longer than half the
            // height of the print (thick strokes of large print do not).
            uint64_t ink[kSpeckWords];
            inkOf(input_ + run.start * lineLen_, inUse_, ink);
            const bool stem = longestRun(ink) > stemPixels;
            const int v = pixelLinesAround(r);
            const int least = stem ? stillPixels : inkRuns(ink) == 1 ? barPixels : flatPixels;
            if (run.length < least * v)
                continue;
            drop(run.start + (stem ? stemLinesAround(r, v, stemPixels) : v), end);
            any = true;
            // A pen that stood on a stroke.
            if (stem)
                warnings_ |= kWarnHardStall;
        } else {
            // Blanks are measured at the pen's mean speed: a word space
            // spans many columns, and the median of runs of 2 and 3 lines
            // would make it a fifth wider or narrower.
            const int v16 = sixteenthsAround(r);
            if (16 * run.length <= pauseBlank * v16)
                continue;
            // What is left without the shortest pause tells a gap between
            // two letters; a longer blank keeps a word space.
            const bool betweenLetters = 16 * (run.length - kShortestPause) < middleBlank * v16;
            drop(run.start + ((betweenLetters ? kLetterGap : keptSpace) * v16 + 8) / 16, end);
            any = true;
        }
    }
    if (!any)
        return;

    int kept = from;
    for (int l = from; l < lines; ++l) {
        if (pauseLines_[l / 64] & (uint64_t{1} << (l % 64)))
            continue;
        if (kept != l)
            std::memcpy(input_ + kept * lineLen_, input_ + l * lineLen_, static_cast<size_t>(lineLen_));
        ++kept;
    }
    // The bytes handed over stay counted; the lines cut out are not.
    cutLines_ = lines - kept;
    uncutLines_ = lines;
}

void ScanContext::clearStillNoise(const LineRun& run)
{
    // Every pixel as most of the five nearest lines of the run show it: the
    // pen stood, or the picture did not change along the run, for longer
    // than a speck of the sensor lasts (a line or two), while a printed mark
    // seen in the run is three lines or more (two pixels or more across).
    auto pictureOf = [this](int line, uint64_t* ink) {
        // A marker line shows the last data line before it.
        while (line > 0 && markerLine(line))
            --line;
        inkOf(input_ + line * lineLen_, inUse_, ink);
    };
    const int end = run.start + run.length;
    // Mostly the lines of a run are all equal: nothing to clear.
    bool equal = true;
    for (int l = run.start + 1; l < end && equal; ++l)
        equal = std::memcmp(input_ + l * lineLen_, input_ + run.start * lineLen_, static_cast<size_t>(lineLen_)) == 0;
    if (equal)
        return;
    // The window of the five lines as they came, kept inside the run. A
    // line is in it before it is cleaned, and no line before the window is
    // read again, so each line is written as soon as it is cleaned.
    uint64_t window[5][kSpeckWords];
    int from = run.start;
    for (int k = 0; k < 5; ++k)
        pictureOf(from + k, window[k]);
    for (int l = run.start; l < end; ++l) {
        const int want = std::clamp(l - 2, run.start, end - 5);
        while (from < want) {
            for (int k = 0; k < 4; ++k)
                std::memcpy(window[k], window[k + 1], sizeof window[k]);
            ++from;
            pictureOf(from + 4, window[4]);
        }
        if (markerLine(l))
            continue;
        uint64_t change[kSpeckWords];
        inkOf(input_ + l * lineLen_, inUse_, change);
        for (int w = 0; w < kSpeckWords; ++w) {
            // At least three of the five: the count's bits as adders give it.
            uint64_t ones = 0;
            uint64_t twos = 0;
            uint64_t fours = 0;
            for (int k = 0; k < 5; ++k) {
                const uint64_t carry = ones & window[k][w];
                ones ^= window[k][w];
                fours |= twos & carry;
                twos ^= carry;
            }
            change[w] ^= fours | (twos & ones);
        }
        flipPixels(l, change);
    }
}

void ScanContext::restorePauses()
{
    // The swipe as the pen sent it, for raw.bmp: every line cut out is the
    // line before it again, as decoded (a pause repeats its picture).
    if (cutLines_ == 0)
        return;
    const int from = (options_ & 0x02) ? 50 : 0;
    int k = uncutLines_ - cutLines_ - 1;
    for (int l = uncutLines_ - 1; l >= from && l > k; --l) {
        const bool cut = pauseLines_[l / 64] & (uint64_t{1} << (l % 64));
        std::memcpy(input_ + l * lineLen_, input_ + k * lineLen_, static_cast<size_t>(lineLen_));
        if (!cut)
            --k;
    }
    totalLines_ = uncutLines_;
    if (blankAppended_) {
        blankLine_ = totalLines_;
        std::memset(input_ + blankLine_ * lineLen_, 0, static_cast<size_t>(lineLen_));
        ++totalLines_;
    }
}

} // namespace ovscan
