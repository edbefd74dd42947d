// A hesitation of the pen smears a stroke along the time axis: one ink run
// of a sensor row becomes far longer than the runs around it. Such runs are
// marked per row; the swipe is jerky when the marked columns form two or more
// separate stretches.
#include "Analysers.h"

#include <algorithm>

namespace linesense {

namespace {

struct RunSlot {
    int32_t start = 0;
    int32_t end = 0;
    int32_t set = 0;   // set pixels since the previous run ended
    int32_t clear = 0; // clear pixels since then
};

// Columns of the first strokes: the pen is still settling there.
constexpr int32_t kFirstColumn = 52;
// Rows counted for the bad columns: those below take no part.
constexpr int32_t kCountedRows = 120;

} // namespace

JerkyResult RunJerky(const Plane& p, const JerkyConfig& config)
{
    JerkyResult result;
    const int32_t w = p.width;
    const int32_t h = p.height;
    if (w <= 2 || h <= 0)
        return result;

    int32_t m = 0;
    for (int32_t r = 0; r < h; ++r) {
        int32_t starts = 0;
        uint8_t two = p.at(r, 0);
        uint8_t one = p.at(r, 1);
        for (int32_t c = 2; c < w; ++c) {
            const uint8_t v = p.at(r, c);
            starts += v == 1 && one == 0 && two == 0;
            two = one;
            one = v;
        }
        m = std::max(m, starts);
    }
    result.maxRunStarts = m;
    if (m <= 3)
        return result;
    result.decided = true;

    int32_t window = 2 * config.halfWindow + 3;
    if (2 * window >= m)
        window = std::max(m / 3, 2);

    std::vector<uint8_t> marks(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    std::vector<RunSlot> slots(static_cast<std::size_t>(window) + 1);
    for (int32_t r = 1; r <= h - 2 && w > kFirstColumn; ++r) {
        std::fill(slots.begin(), slots.end(), RunSlot{});
        int32_t k = 0;
        bool full = false;
        uint8_t one = p.at(r, kFirstColumn);
        uint8_t two = p.at(r, kFirstColumn - 2);
        RunSlot& newest = slots[static_cast<std::size_t>(window)];
        for (int32_t c = kFirstColumn; c < w; ++c) {
            const uint8_t v = p.at(r, c);
            if (v == 0)
                ++newest.clear;
            else if (v == 1)
                ++newest.set;
            if (v == 1 && one == 0 && two == 0)
                newest.start = c;
            if (v == 0 && one == 1 && two == 1) {
                newest.end = c;
                if (full) {
                    // The window without its oldest run and the one just closed.
                    int32_t longest = 1;
                    int32_t small[3] = {10000, 10000, 10000};
                    for (int32_t i = 1; i <= window - 1; ++i) {
                        const int32_t a = slots[static_cast<std::size_t>(i)].set;
                        if (a > slots[static_cast<std::size_t>(longest)].set)
                            longest = i;
                        if (a < small[0]) {
                            small[2] = small[1];
                            small[1] = small[0];
                            small[0] = a;
                        } else if (a > small[0] && a < small[1]) {
                            small[2] = small[1];
                            small[1] = a;
                        } else if (a > small[1] && a < small[2]) {
                            small[2] = a;
                        }
                    }
                    int32_t divisor = window <= 3 ? small[0] : small[2];
                    if (divisor == 10000)
                        divisor = small[1];
                    if (divisor == 10000)
                        divisor = small[0];
                    const RunSlot& run = slots[static_cast<std::size_t>(longest)];
                    const bool bad = divisor > 0 && static_cast<double>(run.set) / divisor > 10 && run.set > 150;
                    if (run.start != 0 && run.end != 0) {
                        const int32_t to = std::min(run.end, w);
                        for (int32_t x = std::max(run.start, 0); x < to; ++x)
                            marks[static_cast<std::size_t>(r) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
                                bad ? 255 : 0;
                    }
                }
                std::copy(slots.begin() + 1, slots.end(), slots.begin());
                newest = RunSlot{};
                ++k;
                if (k >= window - 1)
                    full = true;
            }
            two = one;
            one = v;
        }
    }

    std::vector<int32_t> counts(static_cast<std::size_t>(w), 0);
    const int32_t countedRows = std::min(kCountedRows, h);
    for (int32_t c = 0; c <= w - 2; ++c)
        for (int32_t r = 0; r < countedRows; ++r)
            counts[static_cast<std::size_t>(c)] +=
                marks[static_cast<std::size_t>(r) * static_cast<std::size_t>(w) + static_cast<std::size_t>(c)] == 255;

    int32_t stretches = 0;
    bool previousBad = false;
    for (int32_t c = 0; c < w; ++c) {
        const bool bad = counts[static_cast<std::size_t>(c)] >= 4;
        if (!bad && previousBad)
            ++stretches;
        previousBad = bad;
    }
    result.badStretches = stretches;
    result.bad = stretches >= 2;
    return result;
}

} // namespace linesense
