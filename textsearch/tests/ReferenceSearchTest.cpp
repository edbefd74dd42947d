// The library's bit-parallel and cut-off passes against the plain edit
// table, cell for cell.
#include "ApproxSearch.h"
#include "RandomCases.h"
#include "ReferenceSearch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void expectSameAsReference(const std::string& text, const std::string& pattern)
{
    const auto expected = reference::search(text, pattern);
    const auto actual = ovoafs::search(text, pattern);
    ASSERT_EQ(actual.has_value(), expected.has_value()) << "text '" << text << "' pattern '" << pattern << "'";
    if (expected) {
        EXPECT_EQ(actual->start, expected->start) << "text '" << text << "' pattern '" << pattern << "'";
        EXPECT_EQ(actual->end, expected->end) << "text '" << text << "' pattern '" << pattern << "'";
        EXPECT_EQ(actual->cost, expected->cost) << "text '" << text << "' pattern '" << pattern << "'";
    }
}

TEST(ApproxSearch, CostLimitGrowsByOnePerFiveCharacters)
{
    const std::pair<std::size_t, int> cases[] = {{1, 0}, {2, 1}, {4, 1}, {5, 2}, {9, 2}, {10, 3}, {14, 3}, {15, 4}, {64, 13}};
    for (const auto& [length, limit] : cases) {
        EXPECT_EQ(ovoafs::costLimit(length), limit) << length;
    }
}

TEST(ApproxSearch, AgreesWithThePlainEditTableOnRandomCases)
{
    // Patterns up to 80 characters cover both the bit-parallel pass (up to
    // 64) and the cut-off pass beyond it.
    textsearch_test::CaseGenerator generator(20240611);
    for (int i = 0; i < 3000; ++i) {
        const auto c = generator.next(250, 80);
        expectSameAsReference(c.text, c.pattern);
        if (HasFailure()) {
            return;
        }
    }
}

TEST(ApproxSearch, AgreesWithThePlainEditTableOnRepetitiveText)
{
    // Runs of one character make every end a best match and every start a
    // tie: the hardest case for the choice among matches.
    textsearch_test::CaseGenerator generator(77);
    const std::string units[] = {"a", "ab", "aab", "abc"};
    for (const std::string& unit : units) {
        std::string text;
        while (text.size() < 200) {
            text += unit;
        }
        for (std::size_t m : {1, 2, 5, 15, 20, 63, 64, 65, 70, 100}) {
            std::string pattern = text.substr(3, m);
            expectSameAsReference(text, pattern);
            pattern[m / 2] = 'z';
            expectSameAsReference(text, pattern);
            pattern.erase(m / 3, 1);
            if (!pattern.empty()) {
                expectSameAsReference(text, pattern);
            }
        }
    }
}

TEST(ApproxSearch, LongPatternsWithMissingAndExtraCharacters)
{
    // Long patterns allow several missing or extra characters (cost 4
    // each): the cut-off pass must follow chains of them down the column.
    textsearch_test::CaseGenerator generator(5150);
    for (int i = 0; i < 200; ++i) {
        const std::string text = generator.randomString("abcdefgh", 600);
        const std::size_t m = 65 + generator.pick(120);
        std::string pattern = text.substr(generator.pick(text.size() - m), m);
        for (int k = 0; k < 5; ++k) {
            pattern.erase(generator.pick(pattern.size()), 1);
            pattern.insert(generator.pick(pattern.size()), 1, 'h');
        }
        expectSameAsReference(text, pattern);
        if (HasFailure()) {
            return;
        }
    }
}

} // namespace
