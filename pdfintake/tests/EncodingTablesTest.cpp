/*
 * Tests glyph-name lookup and the built-in encoding tables against the embedded data.
 * LookupGlyphName reads a name to its given length and tries, in turn, the glyph list, the
 * dingbats list when asked, a few special names and the Gxx hexadecimal form. ApplyEncodingTable
 * writes one numbered built-in table into a TranslatorTable. The tests first fill the table with a
 * marker entry, so any entry left untouched, as with an unknown table number, stays visible. The
 * data tests pin the sizes, order and fixed entries of the glyph list, the dingbats, the Standard
 * table and the compact-font strings and charsets.
 */
#include "EncodingTables.h"
#include "EncodingTablesData.h"
#include "LxHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

using PdfIntake::ApplyEncodingTable;
using PdfIntake::GlyphUnicode;
using PdfIntake::LookupGlyphName;
using PdfIntake::TranslatorEntry;
using PdfIntake::TranslatorTable;
namespace Data = PdfIntake::EncodingData;

namespace PdfIntake {
// Lets gtest print a GlyphUnicode as its code in hex, so a failed comparison shows a readable
// value.
inline void PrintTo(const GlyphUnicode& value, std::ostream* out)
{
    *out << "U+" << std::hex << static_cast<int>(value.code) << (value.defined ? " defined" : "");
}
// The casts make both fields print as numbers rather than as characters.
inline void PrintTo(const TranslatorEntry& entry, std::ostream* out)
{
    *out << "U+" << std::hex << static_cast<int>(entry.code) << " defined "
         << static_cast<int>(entry.defined);
}
} // namespace PdfIntake

namespace {

TEST(EncodingTables, GlyphNamesFollowTheRulesInOrder)
{
    struct Case {
        const char* name;
        bool dingbats;
        GlyphUnicode expected;
    };
    // Names found in the glyph list, the dingbats or the special names come back defined; Gxx
    // results and misses never do.
    const Case cases[] = {
        // The glyph list.
        { "Euro", false, { u'\u20AC', true } },
        { "Delta", false, { u'\u2206', true } },
        { "afii10017", false, { u'\u0410', true } },
        { "space", true, { u'\u0020', true } },
        // The dingbats only when asked for.
        { "a1", false, { u'\uFFFD', false } },
        { "a1", true, { u'\u2701', true } },
        { "a4", true, { u'\u260E', true } },
        { "a161", true, { u'\u2192', true } },
        { "a191", true, { u'\u27BE', true } },
        { "a0", true, { u'\uFFFD', false } },
        // The special names.
        { ".notdef", false, { u'\u0020', true } },
        { "hyphenminus", false, { u'\u002D', true } },
        // Gxx: below 128 the code itself, above it the punctuation table.
        { "G41", false, { u'\u0041', false } },
        { "G4a", false, { u'\u004A', false } },
        { "G00", false, { u'\u0000', false } },
        { "G93", false, { u'\u201C', false } },
        { "G9D", false, { u'\uFFFD', false } },
        { "G99", false, { u'\u2122', false } },
        { "G98", false, { u'\uFFFD', false } },
        { "G4", false, { u'\uFFFD', false } },
        { "G411", false, { u'\uFFFD', false } },
        { "g41", false, { u'\uFFFD', false } },
        { "G4x", false, { u'\uFFFD', false } },
        { "G-1", false, { u'\uFFFD', false } },
        { "G+1", false, { u'\uFFFD', false } },
        { "G 4", false, { u'\uFFFD', false } },
        // No uniXXXX reading, nothing else.
        { "uni0041", false, { u'\uFFFD', false } },
        { "u0041", false, { u'\uFFFD', false } },
        { "", false, { u'\uFFFD', false } },
    };
    // Gxx takes exactly two hex digits, of either case, after an upper-case G; a sign, a space, a
    // third digit or a lower-case g fails, and a code of 128 or above without a punctuation value,
    // such as G9D, gives U+FFFD.
    for (const Case& c : cases)
        EXPECT_EQ(LookupGlyphName(c.name, c.dingbats), c.expected) << c.name << " " << c.dingbats;
    // A name is read to its length, not to a terminator.
    EXPECT_EQ(
        LookupGlyphName(std::string_view("G41", 2), false), (GlyphUnicode { u'\uFFFD', false }));
    // With length 2, the first call reads only "G4", a single hex digit, so it misses; here the
    // six bytes include a NUL and an x, so no glyph-list name matches.
    EXPECT_EQ(LookupGlyphName(std::string_view("Euro\0x", 6), false),
        (GlyphUnicode { u'\uFFFD', false }));
}

// Every entry is first set to the marker { x, 7, 9 }, so an entry the table does not write still
// holds the marker afterwards.
TranslatorTable Filled(int number)
{
    TranslatorTable table;
    table.fill({ u'x', 7, 9 });
    ApplyEncodingTable(table, number);
    return table;
}

TEST(EncodingTables, BuiltInTablesAtTheirTellingCodes)
{
    struct Case {
        int number;
        int code;
        TranslatorEntry expected;
    };
    // none is the entry for a code without a value, U+FFFD with both flags 0; zero is the entry
    // for code 0, U+0000 and defined.
    const TranslatorEntry none { u'\uFFFD', 0, 0 };
    const TranslatorEntry zero { u'\0', 1, 0 };
    const Case cases[] = {
        { PdfIntake::kMacRomanEncoding, 0xDB, { u'\u00A4', 1, 0 } },
        { PdfIntake::kMacRomanEncoding, 0x80, { u'\u00C4', 1, 0 } },
        { PdfIntake::kMacRomanEncoding, 0xF0, none },
        { PdfIntake::kMacRomanEncoding, 0xFF, { u'\u02C7', 1, 0 } },
        { PdfIntake::kMacExpertEncoding, 0x20, { u'\u00A0', 1, 0 } },
        { PdfIntake::kMacExpertEncoding, 0x2F, { u'\u2215', 1, 0 } },
        { PdfIntake::kWinAnsiEncoding, 0x20, { u'\u0020', 1, 0 } },
        { PdfIntake::kWinAnsiEncoding, 0x27, { u'\u0027', 1, 0 } },
        { PdfIntake::kWinAnsiEncoding, 0x2D, { u'\u002D', 1, 0 } },
        { PdfIntake::kWinAnsiEncoding, 0x80, { u'\u20AC', 1, 0 } },
        { PdfIntake::kWinAnsiEncoding, 0xFF, { u'\u00FF', 1, 0 } },
        // The substitutions of the Standard, MacExpert and Expert tables.
        { PdfIntake::kStandardEncoding, 0x20, { u'\u00A0', 1, 0 } },
        { PdfIntake::kStandardEncoding, 0x27, { u'\u2019', 1, 0 } },
        { PdfIntake::kStandardEncoding, 0x2D, { u'\u00AD', 1, 0 } },
        { PdfIntake::kStandardEncoding, 0xA4, { u'\u2215', 1, 0 } },
        { PdfIntake::kStandardEncoding, 0xB4, { u'\u2219', 1, 0 } },
        { PdfIntake::kStandardEncoding, 0xC5, { u'\u02C9', 1, 0 } },
        { PdfIntake::kStandardEncoding, 0xAE, { u'\uFB01', 1, 0 } },
        { PdfIntake::kStandardEncoding, 0x7F, none },
        { PdfIntake::kStandardEncoding, 0xFF, zero },
        // ISOLatin1 takes the glyph list as it is.
        { PdfIntake::kISOLatin1Encoding, 0x20, { u'\u0020', 1, 0 } },
        { PdfIntake::kISOLatin1Encoding, 0x2D, { u'\u2212', 1, 0 } },
        { PdfIntake::kISOLatin1Encoding, 0xAD, { u'\u002D', 1, 0 } },
        { PdfIntake::kISOLatin1Encoding, 0xAF, { u'\u00AF', 1, 0 } },
        { PdfIntake::kISOLatin1Encoding, 0xB4, { u'\u00B4', 1, 0 } },
        { PdfIntake::kExpertEncoding, 0x20, { u'\u00A0', 1, 0 } },
        { PdfIntake::kExpertEncoding, 0x2F, { u'\u2215', 1, 0 } },
        { PdfIntake::kExpertEncoding, 0x56, { u'\uFB00', 1, 0 } },
        { PdfIntake::kExpertEncoding, 0x23, none },
        { PdfIntake::kZapfDingbatsEncoding, 0x20, { u'\u0020', 1, 0 } },
        { PdfIntake::kZapfDingbatsEncoding, 0x21, { u'\u2701', 1, 0 } },
        { PdfIntake::kZapfDingbatsEncoding, 0xFE, { u'\u27BE', 1, 0 } },
        { PdfIntake::kZapfDingbatsEncoding, 0x80, none },
        { PdfIntake::kZapfDingbatsEncoding, 0xF0, none },
        { PdfIntake::kZapfDingbatsEncoding, 0xFF, zero },
    };
    // Each case builds a fresh table, so no entry can carry over from an earlier case.
    for (const Case& c : cases) {
        EXPECT_EQ(Filled(c.number)[static_cast<std::size_t>(c.code)], c.expected)
            << "table " << c.number << " code 0x" << std::hex << c.code;
    }
    // Every table defines code 0 as U+0000.
    for (int number = 0; number < 7; ++number)
        EXPECT_EQ(Filled(number)[0], zero) << number;
}

// The codes each code-page table leaves without a value: U+FFFD, not
// defined, but for 0 and 255; every other code has a defined value.
TEST(EncodingTables, CodesWithoutValueAreReplacementCharacters)
{
    // Expands inclusive [first, last] ranges into a set of codes; for example, { 0xB2, 0xB3 } adds
    // both 0xB2 and 0xB3.
    auto codes = [](std::initializer_list<std::pair<int, int>> ranges) {
        std::set<int> result;
        for (auto [first, last] : ranges) {
            for (int c = first; c <= last; ++c)
                result.insert(c);
        }
        return result;
    };
    struct Case {
        int number;
        std::set<int> noValue;
    };
    const Case cases[] = {
        { PdfIntake::kMacRomanEncoding,
            codes({ { 0x00, 0x1F }, { 0x7F, 0x7F }, { 0xAD, 0xAD }, { 0xB0, 0xB0 }, { 0xB2, 0xB3 },
                { 0xB6, 0xBA }, { 0xBD, 0xBD }, { 0xC3, 0xC3 }, { 0xC5, 0xC6 }, { 0xCA, 0xCA },
                { 0xD7, 0xD7 }, { 0xF0, 0xF0 } }) },
        { PdfIntake::kWinAnsiEncoding,
            codes({ { 0x00, 0x1F }, { 0x7F, 0x7F }, { 0x81, 0x81 }, { 0x8D, 0x8D }, { 0x8F, 0x90 },
                { 0x9D, 0x9D }, { 0xA0, 0xA0 }, { 0xAD, 0xAD } }) },
        { PdfIntake::kISOLatin1Encoding,
            codes({ { 0x00, 0x1F }, { 0x7F, 0x8F }, { 0x92, 0x92 }, { 0x95, 0x95 }, { 0x98, 0x99 },
                { 0x9B, 0x9C }, { 0xA0, 0xA0 } }) },
    };
    for (const Case& c : cases) {
        const TranslatorTable table = Filled(c.number);
        for (int code = 0; code < 256; ++code) {
            const TranslatorEntry& entry = table[static_cast<std::size_t>(code)];
            // Codes 0 and 255 take this branch even when they fall inside a listed range, as 0x00
            // does in the first range of every case.
            if (code == 0 || code == 255 || !c.noValue.contains(code)) {
                EXPECT_EQ(entry.defined, 1) << "table " << c.number << " code " << code;
                EXPECT_NE(entry.code, u'\uFFFD') << "table " << c.number << " code " << code;
                // Only code 0 may map to U+0000; any other code with the value 0 fails here.
                EXPECT_EQ(entry.code == 0, code == 0) << "table " << c.number << " code " << code;
            } else {
                // The whole entry, third field included, must equal { U+FFFD, 0, 0 }, so no part
                // of the marker may survive.
                EXPECT_EQ(entry, (TranslatorEntry { u'\uFFFD', 0, 0 }))
                    << "table " << c.number << " code " << code;
            }
        }
    }
}

TEST(EncodingTables, AnUnknownTableNumberIsAnInternalErrorAndChangesNothing)
{
    // The recorder turns the internal error into a report instead of a throw, so Filled returns
    // and its table can be inspected.
    pltest::InternalErrorRecorder recorder;
    for (int number : { -1, 7, 1000 }) {
        // Clearing for each number makes each count cover a single call.
        recorder.clear();
        const TranslatorTable table = Filled(number);
        EXPECT_EQ(recorder.reports().size(), 1u) << number;
        // Every entry still equal to the marker shows that the unknown number changed nothing.
        EXPECT_TRUE(std::all_of(table.begin(), table.end(), [](const TranslatorEntry& e) {
            return e == TranslatorEntry { u'x', 7, 9 };
        }));
    }
}

TEST(EncodingTablesData, GlyphListAndDingbats)
{
    // Besides the count, the loop requires strictly increasing strcmp order, which also rules out
    // duplicate names.
    ASSERT_EQ(Data::kGlyphList.size(), 4200u);
    for (std::size_t i = 1; i < Data::kGlyphList.size(); ++i) {
        EXPECT_LT(std::strcmp(Data::kGlyphList[i - 1].name, Data::kGlyphList[i].name), 0)
            << Data::kGlyphList[i].name;
    }

    ASSERT_EQ(Data::kDingbats.size(), 188u);
    // The dingbats list is in code order, not name order, as "a202" before "a3" shows.
    const char* first[] = { "space", "a1", "a2", "a202", "a3", "a4", "a5", "a119" };
    for (std::size_t i = 0; i < std::size(first); ++i)
        EXPECT_STREQ(Data::kDingbats[i].name, first[i]);
    // The dingbats table holds the list in its order, at 0x20-0x7E and
    // 0xA1-0xFE but 0xF0; the lookup gives the same values.
    const TranslatorTable zapf = Filled(PdfIntake::kZapfDingbatsEncoding);
    // next walks the dingbats list in step with the encoded codes: 0x20-0x7E is 95 codes and
    // 0xA1-0xFE without 0xF0 is 93, which is the 188 entries checked at the end.
    std::size_t next = 0;
    for (int code = 0; code < 256; ++code) {
        const bool encoded
            = (code >= 0x20 && code <= 0x7E) || (code >= 0xA1 && code <= 0xFE && code != 0xF0);
        if (!encoded)
            continue;
        const Data::GlyphNameValue& dingbat = Data::kDingbats[next++];
        EXPECT_EQ(zapf[static_cast<std::size_t>(code)].code, dingbat.value) << code;
        EXPECT_EQ(LookupGlyphName(dingbat.name, true).code, dingbat.value) << dingbat.name;
        // No dingbat value may fall in the private-use range U+E000 to U+F8FF.
        EXPECT_FALSE(dingbat.value >= 0xE000 && dingbat.value <= 0xF8FF) << dingbat.name;
    }
    EXPECT_EQ(next, Data::kDingbats.size());
}

TEST(EncodingTablesData, StandardEncodingAndCompactFontData)
{
    // The encoding constant is used directly as the index into kEncodingTables.
    const auto& standard = Data::kEncodingTables[PdfIntake::kStandardEncoding];
    EXPECT_EQ(
        std::count_if(standard.begin(), standard.end(), [](char16_t v) { return v != 0; }), 149);

    // Fixed string ids 0, 1, 229 and 390 must hold these names, which pins the order of the table.
    EXPECT_STREQ(Data::kStandardStrings[0], ".notdef");
    EXPECT_STREQ(Data::kStandardStrings[1], "space");
    EXPECT_STREQ(Data::kStandardStrings[229], "exclamsmall");
    EXPECT_STREQ(Data::kStandardStrings[390], "Semibold");
    // ISOAdobe is string ids 1 to 228.
    for (std::size_t i = 0; i < Data::kISOAdobeCharset.size(); ++i)
        EXPECT_EQ(Data::kISOAdobeCharset[i], i + 1);
    // Only the first and last ids of the two expert charsets are checked.
    EXPECT_EQ(Data::kExpertCharset.front(), 1);
    EXPECT_EQ(Data::kExpertCharset.back(), 378);
    EXPECT_EQ(Data::kExpertSubsetCharset.front(), 1);
    EXPECT_EQ(Data::kExpertSubsetCharset.back(), 346);
}

} // namespace
