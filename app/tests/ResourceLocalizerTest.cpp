/*
 * Tests TResourceLocalizer's English string table and the parsing and lookup helpers beneath it. A
 * string is found by a language's base plus an offset; English has base 1000, and its offset 0
 * holds the language's name. offsetsInUse expands inclusive ranges into every offset the forms and
 * messages use, and each must have a non-empty, unpadded text within MaxStringLength.
 * ParseStringTable and LookUpString are tested directly on small tables: parsing splits each line
 * at its first '=' and rejects malformed lines with their line number, and lookup cuts long texts
 * to 255 units without splitting a surrogate pair.
 */
#include "ResourceLocalizer.h"

#include "PLUtilFunctions.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using pl::app::TResourceLocalizer;

// Every offset the program's forms and messages ask for.
std::vector<int> offsetsInUse()
{
    // Inclusive pairs: {5, 28} gives the 24 offsets 5 through 28; gaps such as 29 have no text.
    const std::vector<std::pair<int, int>> ranges
        = { { 1, 1 }, { 5, 28 }, { 30, 30 }, { 33, 36 }, { 38, 49 }, { 60, 62 }, { 70, 70 },
              { 100, 110 }, { 120, 122 }, { 125, 130 }, { 140, 143 }, { 150, 153 }, { 155, 155 },
              { 157, 157 }, { 160, 161 }, { 170, 175 }, { 200, 203 }, { 210, 214 } };
    std::vector<int> offsets;
    for (const auto& [first, last] : ranges)
        for (int offset = first; offset <= last; ++offset)
            offsets.push_back(offset);
    return offsets;
}

TEST(ResourceLocalizerTest, TheTableHoldsEnglishOnly)
{
    const auto languages = TResourceLocalizer::GetLanguages();
    ASSERT_EQ(languages.size(), 1u);
    EXPECT_EQ(languages[0].Name, u"English");
    EXPECT_EQ(languages[0].Id, 1000);
    // The first language's index, 0, maps to base 1000.
    EXPECT_EQ(TResourceLocalizer::LocalizationBase(0), 1000);
}

TEST(ResourceLocalizerTest, AStringIsFoundByBaseAndOffset)
{
    EXPECT_EQ(TResourceLocalizer::GetLocalizedString(1000, 70), u"Twit sent");
    EXPECT_EQ(TResourceLocalizer::GetLocalizedString(1000, 0), u"English");
    // An unknown base, an offset in a gap, and bases far out of range all answer empty instead of
    // failing.
    EXPECT_EQ(TResourceLocalizer::GetLocalizedString(2000, 70), u"");
    EXPECT_EQ(TResourceLocalizer::GetLocalizedString(1000, 29), u"");
    EXPECT_EQ(TResourceLocalizer::GetLocalizedString(INT64_MAX, 70), u"");
    EXPECT_EQ(
        TResourceLocalizer::GetLocalizedString(TResourceLocalizer::LocalizationBase(INT32_MAX), 70),
        u"");
}

TEST(ResourceLocalizerTest, EveryOffsetInUseHasAShortEnglishText)
{
    for (const int offset : offsetsInUse()) {
        const std::u16string text = TResourceLocalizer::GetLocalizedString(1000, offset);
        EXPECT_FALSE(text.empty()) << "offset " << offset;
        EXPECT_LE(text.size(), TResourceLocalizer::MaxStringLength) << "offset " << offset;
        // The table's texts were taken as they stand; no text is padded.
        if (!text.empty()) {
            EXPECT_NE(text.front(), u' ') << "offset " << offset;
            EXPECT_NE(text.back(), u' ') << "offset " << offset;
        }
    }
}

TEST(ResourceLocalizerTest, TheEnglishTextsOfTheDialogAndMessages)
{
    const std::vector<std::pair<int, std::u16string>> expected
        = { { 70, u"Twit sent" }, { 100, u"Penlyn Settings" }, { 104, u"Right-handed scan" },
              { 105, u"Left-handed scan" }, { 160, u"Save" }, { 161, u"Cancel" },
              { 172, u"Face Book" }, { 175, u"Email" }, { 201, u"Scan as text" },
              { 203, u"Text as image" }, { 210, u"Could not recognize characters, please rescan" },
              { 212, u"Penlyn scanner is now connected" },
              { 213, u"Penlyn scanner has been disconnected" } };
    for (const auto& [offset, text] : expected)
        EXPECT_EQ(TResourceLocalizer::GetLocalizedString(1000, offset), text)
            << "offset " << offset;

    // The unsaved-changes text is a question, so that a Yes/No box can ask it.
    const std::u16string unsaved = TResourceLocalizer::GetLocalizedString(1000, 214);
    // The leading space is included, so the question is a sentence of its own after the message.
    const std::u16string question = u" Continue anyway?";
    ASSERT_GT(unsaved.size(), question.size());
    EXPECT_EQ(unsaved.substr(unsaved.size() - question.size()), question);
}

TEST(ResourceLocalizerTest, ParsingKeepsTheTextAfterTheFirstEqualsSign)
{
    // Covers CRLF and LF endings, a comment line, an empty line, and UTF-8 text turned into
    // UTF-16; only the three keyed lines become entries.
    const auto table = pl::app::ParseStringTable("# comment\r\n\n1000=Fran\xc3\xa7"
                                                 "ais\r\n1001=a = b\n1002=\n");
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table.at(1000), u"Fran\u00e7ais");
    // Only the first '=' splits the line, so "a = b" keeps its spaces and second sign; an empty
    // value stays as an empty entry.
    EXPECT_EQ(table.at(1001), u"a = b");
    EXPECT_EQ(table.at(1002), u"");
}

TEST(ResourceLocalizerTest, MalformedLinesAreRefusedWithTheirNumber)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "1000=a\nno equals sign\n", "line 2" },
        { "x1=a\n", "line 1" },
        { "=a\n", "line 1" },
        { "-5=a\n", "line 1" },
        { "99999999999=a\n", "line 1" },
        { "1000=a\n\n1000=b\n", "line 3" },
    };
    for (const auto& [text, where] : cases) {
        try {
            pl::app::ParseStringTable(text);
            // Reached only when no EPLError was thrown.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const pl::EPLError& e) {
            EXPECT_NE(std::string(e.what()).find(where), std::string::npos) << e.what();
        }
    }
}

TEST(ResourceLocalizerTest, LongTextsAreCutWithoutSplittingACharacter)
{
    const std::u16string smile = u"\U0001F600"; // one character, two UTF-16 units
    pl::app::TStringTable table;
    table[1] = std::u16string(300, u'a');
    table[2] = std::u16string(254, u'a') + smile;
    table[3] = std::u16string(253, u'a') + smile;
    // The limit is 255 units: 300 a's are cut to 255. 254 a's plus the pair make 256, and a cut at
    // 255 would split the pair, so the result drops to 254. 253 plus the pair is exactly 255 and
    // stays whole. A missing key answers empty.
    EXPECT_EQ(pl::app::LookUpString(table, 1), std::u16string(255, u'a'));
    EXPECT_EQ(pl::app::LookUpString(table, 2), std::u16string(254, u'a'));
    EXPECT_EQ(pl::app::LookUpString(table, 3), table[3]);
    EXPECT_EQ(pl::app::LookUpString(table, 4), u"");
}

} // namespace
