#include "ApproxSearch.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace ovoafs {

int costLimit(std::size_t patternLength)
{
    if (patternLength <= 1) {
        return 0;
    }
    return 1 + static_cast<int>(patternLength / 5);
}

namespace {

// One column of the edit table (pattern rows 0..m against the text read so
// far), keeping only what can still be within `limit`: every cost above the
// limit is stored as some value above it, and rows below the last row within
// the limit are not computed at all (they can only be reached from a row
// within the limit by a missing-character step of cost 4). A random text
// keeps few rows alive, so a column costs about `limit` steps instead of m.
class CutoffColumn {
public:
    CutoffColumn(std::string_view pattern, int limit)
        : pattern_(pattern), limit_(limit), column_(pattern.size() + 1)
    {
        // Column 0: a match that starts before the text has consumed no text,
        // so every pattern character in it is missing.
        const int over = limit + 1;
        for (std::size_t i = 0; i < column_.size(); ++i) {
            column_[i] = i <= static_cast<std::size_t>(limit) / kIndelCost
                             ? static_cast<int>(i) * kIndelCost
                             : over;
        }
        active_ = std::min(pattern.size(), static_cast<std::size_t>(limit) / kIndelCost);
    }

    // Cost of the whole pattern ending right after `c`; above the limit when
    // no match that good ends there.
    int step(unsigned char c)
    {
        const std::size_t m = pattern_.size();
        const int over = limit_ + 1;
        const std::size_t lastLive = std::min(m, active_ + 1);
        int diagonal = column_[0]; // row i-1 of the previous column
        int above = 0;             // row i-1 of this column
        std::size_t newActive = 0;
        for (std::size_t i = 1; i <= m; ++i) {
            // Past the live rows only a chain of missing characters can
            // stay within the limit.
            if (i > lastLive && above + kIndelCost > limit_) {
                break;
            }
            const int left = column_[i];
            int cost = diagonal +
                       (static_cast<unsigned char>(pattern_[i - 1]) == c ? 0 : kSubstitutionCost);
            cost = std::min(cost, left + kIndelCost);
            cost = std::min(cost, above + kIndelCost);
            cost = std::min(cost, over);
            diagonal = left;
            column_[i] = cost;
            above = cost;
            if (cost <= limit_) {
                newActive = i;
            }
        }
        active_ = newActive;
        return column_[m];
    }

    // Only matches at most this good matter from now on.
    void lowerLimit(int limit)
    {
        limit_ = limit;
        while (active_ > 0 && column_[active_] > limit_) {
            --active_;
        }
    }

private:
    std::string_view pattern_;
    int limit_;
    std::vector<int> column_;
    std::size_t active_ = 0; // last row whose cost is within the limit
};

// The same column for patterns of up to 64 characters, as bit masks: bit i
// of level c is set when the first i+1 pattern characters match, ending at
// the current text position, at a cost of at most c. Each text character
// updates limit+1 words instead of a column of costs.
class BitColumn {
public:
    static constexpr std::size_t kMaxPattern = 64;
    static constexpr int kMaxLimit = 1 + static_cast<int>(kMaxPattern / 5);

    BitColumn(std::string_view pattern, int limit) : limit_(limit)
    {
        masks_.fill(0);
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            masks_[static_cast<unsigned char>(pattern[i])] |= std::uint64_t{1} << i;
        }
        whole_ = std::uint64_t{1} << (pattern.size() - 1);
        for (int c = 0; c <= limit; ++c) {
            // Column 0: only prefixes made entirely of missing characters.
            const int missing = c / kIndelCost;
            levels_[c] = (std::uint64_t{1} << missing) - 1;
        }
    }

    int step(unsigned char ch)
    {
        const std::uint64_t match = masks_[ch];
        const std::array<std::uint64_t, kMaxLimit + 1>& old = levels_;
        std::array<std::uint64_t, kMaxLimit + 1> next;
        next[0] = ((old[0] << 1) | 1) & match;
        for (int c = 1; c <= limit_; ++c) {
            std::uint64_t bits = (((old[c] << 1) | 1) & match) | (old[c - 1] << 1) | 1;
            if (c >= kIndelCost) {
                bits |= old[c - kIndelCost] | (next[c - kIndelCost] << 1);
            }
            next[c] = bits;
        }
        std::copy_n(next.begin(), limit_ + 1, levels_.begin());
        if ((next[limit_] & whole_) == 0) {
            return limit_ + 1;
        }
        int cost = 0;
        while ((next[cost] & whole_) == 0) {
            ++cost;
        }
        return cost;
    }

    void lowerLimit(int limit) { limit_ = limit; }

private:
    std::array<std::uint64_t, 256> masks_;
    std::array<std::uint64_t, kMaxLimit + 1> levels_{};
    std::uint64_t whole_;
    int limit_;
};

// What the forward pass keeps: the lowest cost seen and the ends of the
// matches with that cost. The choice among matches only looks at matches
// that start where the first one starts, and a start lies at most 2m
// characters before its end, so later ends are never needed.
struct BestEnds {
    int cost;
    std::vector<std::size_t> ends; // 0-based, inclusive
};

template <class Column>
BestEnds forwardPass(Column& column, std::string_view text, std::size_t m, int limit)
{
    BestEnds best{limit + 1, {}};
    for (std::size_t j = 0; j < text.size(); ++j) {
        const int cost = column.step(static_cast<unsigned char>(text[j]));
        if (cost > (best.ends.empty() ? limit : best.cost)) {
            continue;
        }
        if (best.ends.empty() || cost < best.cost) {
            best.cost = cost;
            best.ends.clear();
            best.ends.push_back(j);
            column.lowerLimit(cost);
        } else if (j - best.ends.front() < 2 * m) {
            best.ends.push_back(j);
        }
    }
    return best;
}

} // namespace

std::size_t matchStart(std::string_view text, std::string_view pattern, std::size_t last, int best,
                       int limit)
{
    const std::size_t m = pattern.size();
    const std::size_t width = std::min(2 * m, last + 1);
    const std::string reversedPattern(pattern.rbegin(), pattern.rend());
    // Every cell of the reversed table's last row is the cost of some match
    // of the pattern inside the window, so none is below `best`, and the
    // match ending at `last` reaches it: the earliest lowest cell is the
    // first one that equals `best`.
    CutoffColumn column(reversedPattern, std::min(best, limit));
    for (std::size_t d = 1; d <= width; ++d) {
        if (column.step(static_cast<unsigned char>(text[last + 1 - d])) == best) {
            return last + 1 - d;
        }
    }
    throw std::logic_error("approximate search: no start for a match end");
}

std::optional<Match> search(std::string_view text, std::string_view pattern)
{
    if (text.empty() || pattern.empty()) {
        return std::nullopt;
    }
    const std::size_t m = pattern.size();
    const int limit = costLimit(m);
    BestEnds best;
    if (m <= BitColumn::kMaxPattern) {
        BitColumn column(pattern, limit);
        best = forwardPass(column, text, m, limit);
    } else {
        CutoffColumn column(pattern, limit);
        best = forwardPass(column, text, m, limit);
    }
    if (best.ends.empty()) {
        return std::nullopt;
    }

    // Among the matches that start where the first one starts, the longest;
    // the later one on equal length.
    const std::size_t firstStart = matchStart(text, pattern, best.ends.front(), best.cost, limit);
    Match chosen{firstStart, best.ends.front() + 1, best.cost};
    for (std::size_t k = 1; k < best.ends.size(); ++k) {
        const std::size_t last = best.ends[k];
        if (matchStart(text, pattern, last, best.cost, limit) != firstStart) {
            break;
        }
        if (last + 1 - firstStart >= chosen.end - chosen.start) {
            chosen.end = last + 1;
        }
    }
    return chosen;
}

} // namespace ovoafs
