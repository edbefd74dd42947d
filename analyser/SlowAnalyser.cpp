// A slow swipe stretches the letters along the time axis: the spacing of the
// ink-run starts in a sensor row grows. The spacing is measured per row over
// a sliding window of run starts, the threshold is scaled to the measured
// letter height, and columns whose mean of the smallest spacings of rows at
// least a letter height apart exceed it are bad.
#include "Analysers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace linesense {

namespace {

int32_t saturate(double v)
{
    if (!(v > -2147483648.0))
        return std::numeric_limits<int32_t>::min();
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

// Picks of one column: values with their rows.
struct Entry {
    int32_t value;
    int32_t row;
};

} // namespace

SlowResult RunSlow(const Plane& p, const SlowConfig& config, ColourImage& c)
{
    SlowResult result;
    const int32_t w = p.width;
    const int32_t h = p.height;
    if (w <= 0 || h <= 0)
        return result;
    // The configured rows, within the image.
    const int32_t firstRow = std::clamp(config.downEdge, 0, h);
    const int32_t endRow = std::clamp(config.upEdge, 0, h);
    int32_t letterHeight = config.letterHeight;
    int32_t half = config.halfWindow;
    int64_t threshold = config.redThreshold1;

    int32_t window = 2 * half + 1;

    // Survey of the run starts and ends.
    int32_t m = 0;
    int64_t first = int64_t{w} + 1;
    int64_t last = -1;
    for (int32_t r = firstRow; r < endRow; ++r) {
        int32_t starts = 0;
        if (w < 2)
            continue;
        uint8_t two = p.at(r, 0);
        uint8_t one = p.at(r, 1);
        for (int32_t col = 2; col < w; ++col) {
            const uint8_t v = p.at(r, col);
            if (v == 255 && one == 0 && two == 0) {
                ++starts;
                first = std::min<int64_t>(first, col);
            }
            if (v == 0 && one == 255 && two == 255)
                last = std::max<int64_t>(last, col);
            two = one;
            one = v;
        }
        m = std::max(m, starts);
    }
    const int64_t allowance = (last - first) / 6;
    result.maxRunStarts = m;
    result.allowance = static_cast<int32_t>(allowance);
    if (m <= 3)
        return result;
    result.decided = true;

    // Few run starts: a smaller window, the threshold scaled with it.
    if (2 * window >= m) {
        const int32_t reduced = std::max(m / 3, 2);
        threshold = (threshold / window) * reduced;
        window = reduced;
        half = std::max(window / 2 - 1, 1);
    }

    // Spacing of the run starts, row by row.
    std::vector<int32_t> spacing(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    auto s = [&](int32_t row, int32_t col) -> int32_t& {
        return spacing[static_cast<std::size_t>(row) * static_cast<std::size_t>(w) + static_cast<std::size_t>(col)];
    };
    std::vector<int32_t> rowTable(static_cast<std::size_t>(h), 0);
    std::vector<int32_t> t(static_cast<std::size_t>(window) + 1, 0);
    const float scale = static_cast<float>(config.goodWhitesPerChange);
    for (int32_t r = firstRow; r < endRow; ++r) {
        std::fill(t.begin(), t.end(), 0);
        int32_t k = 0;
        bool full = false;
        uint8_t two = p.at(r, 0);
        uint8_t one = w > 1 ? p.at(r, 1) : 0;
        for (int32_t col = 0; col < w; ++col) {
            const uint8_t v = p.at(r, col);
            if (v == 255 && one == 0 && two == 0) {
                ++rowTable[static_cast<std::size_t>(r)];
                t[static_cast<std::size_t>(window)] = col;
                if (full) {
                    const int32_t x = t[static_cast<std::size_t>(half - 1)];
                    const int32_t y = t[static_cast<std::size_t>(half)];
                    const int32_t z = t[static_cast<std::size_t>(half + 1)];
                    float sum = 0;
                    int pairs = 0;
                    for (int32_t j = 0; j < window; ++j) {
                        const int32_t a = t[static_cast<std::size_t>(j)];
                        const int32_t b = t[static_cast<std::size_t>(j + 1)];
                        if (a != 0 && b != 0 && b - a < 301) {
                            sum += static_cast<float>(b - a);
                            ++pairs;
                        }
                    }
                    const float d = pairs > 0 ? sum / static_cast<float>(pairs) : 0.0f;
                    const float e = d / scale;
                    int32_t red = 0;
                    int32_t green = 0;
                    if (d >= 0.001f) {
                        red = std::clamp(saturate((e - 1) * 127 + 127), 1, 255);
                        green = std::clamp(saturate((1 - e) * 127 + 127), 1, 255);
                    }
                    const int32_t stored = saturate(static_cast<float>(window) * d);
                    const int32_t from = std::max((x + y) / 2, 0);
                    const int32_t to = std::min((y + z) / 2, w);
                    for (int32_t j = from; j < to; ++j) {
                        s(r, j) = stored;
                        c.at(r, j, 0) = static_cast<uint8_t>(red);
                        c.at(r, j, 1) = static_cast<uint8_t>(green);
                        c.at(r, j, 2) = 0;
                    }
                }
                std::copy(t.begin() + 1, t.end(), t.begin());
                t[static_cast<std::size_t>(window)] = 0;
                ++k;
                if (k >= window)
                    full = true;
            }
            two = one;
            one = v;
        }
    }

    // Letter height: the lengths of the stretches between neighbouring run
    // ends, marked in channel 1 and measured down the columns.
    constexpr uint8_t kMark = 100;
    for (int32_t r = firstRow; r < endRow; ++r) {
        for (int32_t col = 0; col < w; ++col) {
            c.at(r, col, 0) = p.at(r, col);
            c.at(r, col, 2) = p.at(r, col);
        }
        uint8_t two = p.at(r, 0);
        uint8_t one = w > 1 ? p.at(r, 1) : 0;
        int32_t previousEnd = -1;
        for (int32_t col = 0; col < w; ++col) {
            const uint8_t v = p.at(r, col);
            if (v == 0 && one == 255 && two == 255) {
                if (previousEnd >= 0 && col - previousEnd < 350)
                    for (int32_t j = previousEnd; j < col; ++j)
                        c.at(r, j, 1) = kMark;
                previousEnd = col;
            }
            two = one;
            one = v;
        }
    }
    if (h >= 2) {
        for (int32_t col = 0; col < w; ++col) {
            uint8_t two = c.at(0, col, 1);
            uint8_t one = c.at(1, col, 1);
            int32_t start = -1;
            for (int32_t j = firstRow; j < endRow; ++j) {
                const uint8_t v = c.at(j, col, 1);
                if (v == kMark && one != kMark && two != kMark)
                    start = j;
                if (v != kMark && one == kMark && two == kMark && start >= 0 && j - start < 350) {
                    const int32_t length = j - start + 1;
                    if (length >= 0 && length < h)
                        ++rowTable[static_cast<std::size_t>(length)];
                }
                two = one;
                one = v;
            }
        }
    }
    int32_t measured = 30;
    int64_t bestSum = 0;
    for (int32_t i = 10; i <= h - 3; ++i) {
        int64_t sum = 0;
        for (int32_t j = i - 2; j <= i + 2; ++j)
            sum += rowTable[static_cast<std::size_t>(j)];
        if (sum > bestSum) {
            bestSum = sum;
            measured = i;
        }
    }
    result.letterHeight = measured;

    const float f = static_cast<float>(measured) / static_cast<float>(letterHeight);
    letterHeight = saturate(static_cast<float>(letterHeight) * f);
    threshold = saturate(f * static_cast<float>(threshold));
    result.threshold = static_cast<int32_t>(threshold);

    // Per column, the mean of up to ten smallest spacings of rows at least a
    // letter height apart.
    const int32_t meanFrom = std::min(5, h);
    const int32_t meanEnd = std::min(120, h);
    std::vector<Entry> entries;
    std::vector<bool> removed;
    int32_t badColumns = 0;
    for (int32_t col = 0; col <= w - 2; ++col) {
        entries.clear();
        bool any = false;
        for (int32_t r = meanFrom; r < meanEnd; ++r) {
            const int32_t v = s(r, col);
            entries.push_back({v, r});
            any = any || (v != 0 && v < 100000);
        }
        int32_t mean = -1;
        if (any) {
            // Selection sort, the first of equal minima swapped to the front:
            // the order of equal spacings decides which rows a pick removes.
            // Spacings are never negative, so while zeros remain the minimum
            // is the first zero at or after i, and that zero never lies
            // before the previous one: the zeros go to the front in one
            // pass, with the very swaps of the full sort.
            std::size_t i = 0;
            for (std::size_t zero = 0; i < entries.size(); ++i) {
                zero = std::max(zero, i);
                while (zero < entries.size() && entries[zero].value != 0)
                    ++zero;
                if (zero == entries.size())
                    break;
                std::swap(entries[i], entries[zero]);
            }
            for (; i < entries.size(); ++i) {
                std::size_t min = i;
                for (std::size_t j = i + 1; j < entries.size(); ++j)
                    if (entries[j].value < entries[min].value)
                        min = j;
                std::swap(entries[i], entries[min]);
            }
            removed.assign(entries.size(), false);
            int64_t sum = 0;
            int32_t picks = 0;
            while (picks < 10) {
                std::size_t pick = entries.size();
                for (std::size_t i = 0; i < entries.size(); ++i) {
                    if (!removed[i] && entries[i].value != 0 && entries[i].value < 100000) {
                        pick = i;
                        break;
                    }
                }
                if (pick == entries.size())
                    break;
                sum += entries[pick].value;
                ++picks;
                const int32_t pickedRow = entries[pick].row;
                for (std::size_t i = 0; i < entries.size(); ++i)
                    if (std::abs(static_cast<int64_t>(entries[i].row) - pickedRow) < letterHeight)
                        removed[i] = true;
                removed[pick] = true;
            }
            if (picks > 0)
                mean = static_cast<int32_t>(sum / picks);
        }
        if (mean != -1 && mean > threshold)
            ++badColumns;
    }
    // The last column keeps the mean 0.
    if (w >= 1 && 0 > threshold)
        ++badColumns;
    result.badColumns = badColumns;
    result.bad = badColumns > allowance;
    return result;
}

} // namespace linesense
