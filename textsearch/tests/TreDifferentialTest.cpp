// SearchForText against TRE's approximate matcher (literal pattern, missing
// and extra characters cost 4, a changed one 1, the same maximum cost).
//
// Both find the lowest cost, so "found" and the cost always agree. They
// break ties between starts differently: for one end, our backward pass
// takes the start nearest to the end, TRE an earlier one. So the spans are
// compared in full only where every best-cost end has a single best start;
// elsewhere both spans must at least be best-cost matches.
#include "ApproxSearch.h"
#include "OVOAFS.h"
#include "RandomCases.h"
#include "ReferenceSearch.h"
#include "TreSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// The cost of text[start, end) against the whole pattern.
int spanCost(const std::string& text, std::size_t start, std::size_t end, const std::string& pattern)
{
    const std::string piece = text.substr(start, end - start);
    std::vector<int> previous(piece.size() + 1);
    std::vector<int> current(piece.size() + 1);
    for (std::size_t j = 0; j <= piece.size(); ++j) {
        previous[j] = 4 * static_cast<int>(j);
    }
    for (std::size_t i = 1; i <= pattern.size(); ++i) {
        current[0] = 4 * static_cast<int>(i);
        for (std::size_t j = 1; j <= piece.size(); ++j) {
            current[j] = std::min({previous[j - 1] + (pattern[i - 1] == piece[j - 1] ? 0 : 1), previous[j] + 4,
                                   current[j - 1] + 4});
        }
        std::swap(previous, current);
    }
    return previous.back();
}

// Whether some best-cost end can be reached from more than one start at
// the best cost.
bool startsTie(const std::string& text, const std::string& pattern, int best)
{
    const std::vector<int> row = reference::lastRow(pattern, text);
    for (std::size_t j = 1; j <= text.size(); ++j) {
        if (row[j] != best) {
            continue;
        }
        int starts = 0;
        for (std::size_t s = j >= 2 * pattern.size() ? j - 2 * pattern.size() : 0; s < j; ++s) {
            starts += spanCost(text, s, j, pattern) == best;
        }
        if (starts > 1) {
            return true;
        }
    }
    return false;
}

TEST(TreDifferential, AgreesOnFoundCostAndSpan)
{
    textsearch_test::CaseGenerator generator(1234567);
    int found = 0;
    int spansCompared = 0;
    for (int i = 0; i < 4000; ++i) {
        const auto c = generator.next(300, 70);
        const auto tre =
            textsearch_test::TreSearch(c.pattern, ovoafs::costLimit(c.pattern.size())).find(c.text);
        int32_t start = -1;
        int32_t end = -1;
        const int32_t result = SearchForText(c.text.c_str(), c.pattern.c_str(), &start, &end);
        const std::string where = "text '" + c.text + "' pattern '" + c.pattern + "'";
        ASSERT_EQ(result == 1, tre.has_value()) << where;
        if (!tre) {
            continue;
        }
        ++found;
        const int ourCost = spanCost(c.text, start, end, c.pattern);
        ASSERT_EQ(ourCost, tre->cost) << where;
        ASSERT_EQ(spanCost(c.text, tre->start, tre->end, c.pattern), tre->cost) << where;
        if (!startsTie(c.text, c.pattern, tre->cost)) {
            ++spansCompared;
            ASSERT_EQ(start, static_cast<int32_t>(tre->start)) << where;
            ASSERT_EQ(end, static_cast<int32_t>(tre->end)) << where;
        }
    }
    // The comparison must not have been restricted away.
    EXPECT_GT(found, 1000);
    EXPECT_GT(spansCompared, found * 9 / 10);
}

} // namespace
