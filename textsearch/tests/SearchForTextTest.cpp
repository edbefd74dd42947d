#include "OVOAFS.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

struct Case {
    const char* name;
    const char* text;
    const char* pattern;
    int32_t found;
    int32_t start;
    int32_t end;
};

const Case kCases[] = {
    {"exact word", "hello world", "world", 1, 6, 11},
    // One changed character is within the limit of 1 for four characters;
    // the start is taken nearest the end, so "orld" rather than "world"
    // with a missing "o" (which would cost 4).
    {"substitution nearest the end", "hello world", "wrld", 1, 7, 11},
    {"single character found", "hello world", "w", 1, 6, 7},
    {"single character must match exactly", "hello world", "z", 0, -1, -1},
    {"two changes within 1 + 5 div 5", "the abcde end", "axcye", 1, 4, 9},
    {"three changes beyond the limit", "the abcde end", "axyye", 0, -1, -1},
    {"the first of equal matches", "hello world world", "world", 1, 6, 11},
    {"case matters", "Hello World", "world", 1, 6, 11},
    {"case matters beyond the limit", "HELLO", "hello", 0, -1, -1},
    {"pattern longer than the text", "ab", "abc", 0, -1, -1},
    {"text equals pattern", "pattern", "pattern", 1, 0, 7},
    // The first best match (cost 4, a missing "a") ends at 14; the match
    // ending one later starts at the same place with four changes, also
    // cost 4, and is longer, so it is taken.
    {"longest match of the same start", "abbcbbcabcbbcaccbbcab", "abbcbbcabcabbca", 1, 0, 15},
    {"empty text", "", "abc", 0, -1, -1},
    {"empty pattern", "abc", "", 0, -1, -1},
    {"bytes above 127 compared as bytes", "gr\xc3\xbc\xc3\x9f gott", "gr\xc3\xbc\xc3\x9f", 1, 0, 6},
};

class SearchForTextCases : public testing::TestWithParam<Case> {};

TEST_P(SearchForTextCases, FindsTheChosenMatch)
{
    const Case& c = GetParam();
    int32_t start = -1;
    int32_t end = -1;
    EXPECT_EQ(SearchForText(c.text, c.pattern, &start, &end), c.found);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
}

INSTANTIATE_TEST_SUITE_P(Table, SearchForTextCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

TEST(SearchForText, WritesPositionsOnlyWhenBothPointersAreGiven)
{
    int32_t start = -1;
    int32_t end = -1;
    EXPECT_EQ(SearchForText("hello world", "world", &start, nullptr), 1);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(SearchForText("hello world", "world", nullptr, &end), 1);
    EXPECT_EQ(end, -1);
    EXPECT_EQ(SearchForText("hello world", "world", nullptr, nullptr), 1);
}

TEST(SearchForText, NullTextOrPatternFindsNothing)
{
    int32_t start = -1;
    int32_t end = -1;
    EXPECT_EQ(SearchForText(nullptr, "world", &start, &end), 0);
    EXPECT_EQ(SearchForText("hello world", nullptr, &start, &end), 0);
    EXPECT_EQ(SearchForText(nullptr, nullptr, &start, &end), 0);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(end, -1);
}

TEST(SearchForText, FindsAShortPatternNearTheEndOfALongText)
{
    std::string text(300000, 'x');
    text.replace(299990, 7, "needlx!");
    int32_t start = 0;
    int32_t end = 0;
    ASSERT_EQ(SearchForText(text.c_str(), "needle!", &start, &end), 1);
    EXPECT_EQ(start, 299990);
    EXPECT_EQ(end, 299997);
}

} // namespace
