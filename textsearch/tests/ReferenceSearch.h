// The search written plainly, cell by cell, with full rows of the edit
// table and the complete list of matches: slow, but easy to check by eye.
// The library's faster passes must agree with it everywhere.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace reference {

struct Match {
    std::size_t start;
    std::size_t end;
    int cost;
};

// Last row of the edit table of `pattern` against `text`: row 0 all zeros,
// column 0 growing by 4, substitution 1, missing or extra character 4.
inline std::vector<int> lastRow(const std::string& pattern, const std::string& text)
{
    const std::size_t n = text.size();
    std::vector<int> previous(n + 1, 0);
    std::vector<int> current(n + 1, 0);
    for (std::size_t i = 1; i <= pattern.size(); ++i) {
        current[0] = previous[0] + 4;
        for (std::size_t j = 1; j <= n; ++j) {
            const int diagonal = previous[j - 1] + (pattern[i - 1] == text[j - 1] ? 0 : 1);
            current[j] = std::min({diagonal, previous[j] + 4, current[j - 1] + 4});
        }
        std::swap(previous, current);
    }
    return previous;
}

inline std::optional<Match> search(const std::string& text, const std::string& pattern)
{
    if (text.empty() || pattern.empty()) {
        return std::nullopt;
    }
    const std::size_t m = pattern.size();
    const std::vector<int> row = lastRow(pattern, text);
    int best = row[0];
    for (int cost : row) {
        best = std::min(best, cost);
    }
    const int limit = m == 1 ? 0 : 1 + static_cast<int>(m / 5);
    if (best > limit) {
        return std::nullopt;
    }
    std::vector<Match> matches;
    for (std::size_t j = 1; j <= text.size(); ++j) {
        if (row[j] != best) {
            continue;
        }
        const std::size_t e = j - 1;
        const std::size_t width = std::min(2 * m, e + 1);
        std::string window;
        for (std::size_t k = 0; k < width; ++k) {
            window += text[e - k];
        }
        const std::vector<int> back = lastRow(std::string(pattern.rbegin(), pattern.rend()), window);
        std::size_t d = 0;
        for (std::size_t k = 1; k < back.size(); ++k) {
            if (back[k] < back[d]) {
                d = k;
            }
        }
        matches.push_back({e - d + 1, e + 1, best});
    }
    Match chosen = matches.front();
    for (const Match& match : matches) {
        if (match.start != matches.front().start) {
            break;
        }
        if (match.end - match.start >= chosen.end - chosen.start) {
            chosen = match;
        }
    }
    return chosen;
}

} // namespace reference
