// A pen that stands still on the paper sends the same line over and over.
// Before pass 1 such pauses are cut out of the swipe, so that the passes see
// the pen moving on without stopping: a pause becomes no column of the line
// image and no gap.
//
// The lines are compared after their single-pixel specks are cleared (a
// standing pen sees the same picture within sensor noise). A speck touching
// the ink is not lone and stays; the line or two it shows in differ from the
// run around them by a pixel or two, and are counted in that run (a line at
// the end of a run counts in its length where the speed is read). While the
// pen moves, a picture column repeats for about as many lines as the pen
// takes per pixel, v: the runs of equal lines with ink around a run tell v. Only a
// run between runs of a moving pen over ink is judged, and only one of at
// least kStillLines lines:
//   - with ink across the text (a stem: a run of more than kTallRun ink
//     pixels), kStillPixels columns' worth at v or more is the pen standing
//     on a stroke; it keeps as many lines as the stems around it take;
//   - with other ink (arcs, bars), kFlatPixels columns' worth or more, since
//     the bars of some letters are that long; it keeps v lines;
//   - paper longer than kWidestBlank columns' worth (wider than any word
//     space; blanks are measured at the mean speed around, in sixteenths of
//     a line) is the pen standing between two letters or on a space, which
//     the lines cannot tell apart. When what is left without the shortest
//     pause (kShortestPause lines) is narrower than a word space of this
//     swipe (the median width of its blanks that look like spaces, else
//     kSpace columns), it was a gap between letters and keeps kLetterGap
//     columns' worth; otherwise it keeps the word space. A long pause
//     between two letters therefore still leaves a space.
// A pause shorter than these bounds is left to the stall rules of the column
// plan. Paper before the first ink and after the last is left as it is, and
// so are the blanked first lines.
#include "ScanContext.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace ovscan {

namespace {

// Lines, or columns' worth at v lines per column where so named.
constexpr int kStillLines = 48;    // the shortest run that can be a pause
constexpr int kStillPixels = 8;    // a pause on a stem, columns
constexpr int kFlatPixels = 20;    // a pause on other ink, columns
constexpr int kTallRun = 8;        // ink pixels of a stem across the text
constexpr int kWidestBlank = 28;   // a pause on paper, columns
constexpr int kSpace = 14;         // a word space when the swipe shows none, columns
constexpr int kShortestPause = 60; // lines
constexpr int kLetterGap = 2;      // a gap between letters kept, columns
constexpr int kBlipLines = 2;      // lines a speck on the ink may break a run for
constexpr int kBlipPixels = 2;     // pixels such lines differ by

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

bool anyInk(const uint64_t* a);

// Whether some run of consecutive ink pixels is longer than kTallRun.
bool tallRun(const uint64_t* a)
{
    uint64_t x[kSpeckWords];
    std::memcpy(x, a, sizeof x);
    for (int k = 0; k < kTallRun; ++k) {
        // x &= x shifted by one pixel, across words.
        for (int w = 0; w < kSpeckWords; ++w)
            x[w] &= (x[w] >> 1) | (w + 1 < kSpeckWords ? x[w + 1] << 63 : 0);
    }
    return anyInk(x);
}

bool anyInk(const uint64_t* a)
{
    uint64_t v = 0;
    for (int w = 0; w < kSpeckWords; ++w)
        v |= a[w];
    return v != 0;
}

// A run of a pen moving over ink, whose length tells the speed; a line
// that only adds a speck to the run before does not.
bool movingOverInk(const LineRun& run)
{
    return run.ink && run.length < kStillLines && !(run.blip && run.length == 1);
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

int ScanContext::stemLinesAround(int run, int pixelLines) const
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
        if (!tallRun(ink))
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
    uint64_t before[kSpeckWords] = {};
    uint64_t cur[kSpeckWords];
    uint64_t after[kSpeckWords];
    // The lines of the last three runs, the newest first.
    uint64_t held[3][kSpeckWords] = {};
    int heldRuns = 0; // how many of them are known
    // Only a long run needs to know its shape.
    auto lengthen = [&](LineRun& run, int lines) {
        const bool wasShort = run.length < kStillLines;
        run.length += lines;
        if (wasShort && run.length >= kStillLines)
            run.tall = tallRun(held[0]);
    };
    // Before the first line looked at: paper, or the last blanked line.
    if (from > 0)
        inkOfLine(from - 1, before);
    int kind = inkOfLine(from, cur);
    for (int l = from; l < lines; ++l) {
        const int nextKind = inkOfLine(l + 1, after);
        uint64_t clean[kSpeckWords];
        std::memcpy(clean, cur, sizeof clean);
        clearSpecks(l, kind, before, clean, after);
        std::memcpy(before, cur, sizeof before);
        std::memcpy(cur, after, sizeof cur);
        kind = nextKind;
        if (l > from && same(clean, held[0])) {
            lengthen(runs_[runCount_ - 1], 1);
            continue;
        }
        // A speck on the edge of the ink is not lone and stays: a standing
        // pen shows its picture again after a line or two that differ from
        // it by a pixel or two. Such lines are part of the run.
        int blip = 0;
        if (heldRuns >= 2 && runs_[runCount_ - 1].length <= kBlipLines && same(clean, held[1])
            && near(held[0], held[1])) {
            blip = 1;
        } else if (heldRuns >= 3 && runs_[runCount_ - 1].length + runs_[runCount_ - 2].length <= kBlipLines
                   && same(clean, held[2]) && near(held[0], held[2]) && near(held[1], held[2])) {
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
            continue;
        }
        const bool blipLine = heldRuns > 0 && near(clean, held[0]);
        std::memcpy(held[2], held[1], sizeof held[2]);
        std::memcpy(held[1], held[0], sizeof held[1]);
        std::memcpy(held[0], clean, sizeof clean);
        heldRuns = std::min(heldRuns + 1, 3);
        runs_[runCount_++] = LineRun{l, 1, anyInk(clean), false, blipLine};
    }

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
    // The swipe's own word space, in columns: the median of the blanks
    // inside the text that are wider than a gap between letters and not
    // wider than any space.
    int spaces[64];
    int spaceCount = 0;
    for (int r = firstInk + 1; r < lastInk && spaceCount < 64; ++r) {
        const LineRun& run = runs_[r];
        if (run.ink || run.length < kStillLines / 4)
            continue;
        const int columns = 16 * run.length / sixteenthsAround(r);
        if (columns >= kSpace / 2 && columns <= kWidestBlank)
            spaces[spaceCount++] = columns;
    }
    int space = kSpace;
    if (spaceCount > 0) {
        std::nth_element(spaces, spaces + spaceCount / 2, spaces + spaceCount);
        space = spaces[spaceCount / 2];
    }

    bool any = false;
    for (int r = 0; r < runCount_; ++r) {
        const LineRun& run = runs_[r];
        if (run.length < kStillLines)
            continue;
        const int end = run.start + run.length;
        if (r < firstInk || r > lastInk)
            continue;
        if (run.ink) {
            const int v = pixelLinesAround(r);
            if (run.length < (run.tall ? kStillPixels : kFlatPixels) * v)
                continue;
            drop(run.start + (run.tall ? stemLinesAround(r, v) : v), end);
            any = true;
            // A pen that stood on a stroke.
            if (run.tall)
                warnings_ |= kWarnHardStall;
        } else {
            // Blanks are measured at the pen's mean speed: a word space
            // spans many columns, and the median of runs of 2 and 3 lines
            // would make it a fifth wider or narrower.
            const int v16 = sixteenthsAround(r);
            if (16 * run.length <= kWidestBlank * v16)
                continue;
            // What is left without the shortest pause tells a gap between
            // two letters; a longer blank keeps a word space.
            const bool betweenLetters = 16 * (run.length - kShortestPause) < space * v16;
            drop(run.start + ((betweenLetters ? kLetterGap : space) * v16 + 8) / 16, end);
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
