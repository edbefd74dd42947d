#include "ApproxSearch.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <utility>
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

    // As BitColumn::advance.
    std::size_t advance(std::string_view text, std::size_t from, int& cost)
    {
        for (std::size_t j = from; j < text.size(); ++j) {
            cost = step(static_cast<unsigned char>(text[j]));
            if (cost <= limit_) {
                return j;
            }
        }
        return text.size();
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
// updates limit+1 words instead of a column of costs; the number of levels
// is a template argument so that they stay in registers.
class BitColumn {
public:
    static constexpr std::size_t kMaxPattern = 64;
    static constexpr int kMaxLimit = 1 + static_cast<int>(kMaxPattern / 5);
    using Advance = std::size_t (*)(BitColumn&, std::string_view, std::size_t, int&);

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

    // Reads the text from `from` on and stops at the first character after
    // which the whole pattern matches within the limit: returns its index
    // and sets `cost`. Returns the text's length when there is none.
    std::size_t advance(std::string_view text, std::size_t from, int& cost)
    {
        static const std::array<Advance, kMaxLimit + 1> kAdvance =
            advanceTable(std::make_integer_sequence<int, kMaxLimit + 1>{});
        return kAdvance[limit_](*this, text, from, cost);
    }

    // Only matches at most this good matter from now on.
    void lowerLimit(int limit) { limit_ = limit; }

private:
    template <int L>
    static std::size_t advanceWith(BitColumn& self, std::string_view text, std::size_t from, int& cost)
    {
        std::uint64_t level[L + 1];
        std::copy_n(self.levels_.begin(), L + 1, level);
        const std::uint64_t whole = self.whole_;
        const auto* masks = self.masks_.data();
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        std::size_t j = from;
        for (; j < text.size(); ++j) {
            const std::uint64_t match = masks[bytes[j]];
            std::uint64_t next[L + 1];
            next[0] = ((level[0] << 1) | 1) & match;
#pragma GCC unroll 16
            for (int c = 1; c <= L; ++c) {
                std::uint64_t bits = (((level[c] << 1) | 1) & match) | (level[c - 1] << 1) | 1;
                if (c >= kIndelCost) {
                    // An extra text character, or a missing pattern one.
                    bits |= level[c - kIndelCost] | (next[c - kIndelCost] << 1);
                }
                next[c] = bits;
            }
#pragma GCC unroll 16
            for (int c = 0; c <= L; ++c) {
                level[c] = next[c];
            }
            if ((level[L] & whole) != 0) {
                cost = 0;
                while ((level[cost] & whole) == 0) {
                    ++cost;
                }
                break;
            }
        }
        std::copy_n(level, L + 1, self.levels_.begin());
        return j;
    }

    template <int... L>
    static std::array<Advance, sizeof...(L)> advanceTable(std::integer_sequence<int, L...>)
    {
        return {&advanceWith<L>...};
    }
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
    int cost = 0;
    for (std::size_t j = column.advance(text, 0, cost); j < text.size(); j = column.advance(text, j + 1, cost)) {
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
