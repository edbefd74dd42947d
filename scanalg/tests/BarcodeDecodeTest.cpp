// The Code 39 and Code 93 decoders on element rows written by hand.
#include "Barcode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using ovscan::ElementRow;

struct Row {
    std::vector<int16_t> widths;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> block;

    explicit Row(std::vector<int> w)
    {
        for (int v : w) {
            widths.push_back(static_cast<int16_t>(v));
            bytes.push_back(static_cast<uint8_t>(v));
        }
        block.assign(widths.size(), 0xEE);
    }
    ElementRow row()
    {
        return ElementRow { widths.data(), bytes.data(), static_cast<int>(widths.size()) };
    }
    bool code39() { return ovscan::decodeCode39(row(), block.data()); }
    bool code93(bool proportional = false)
    {
        return ovscan::decodeCode93(row(), block.data(), proportional);
    }
    std::vector<int> header() const { return { block[0], block[1], block[2] }; }
    void reverse()
    {
        std::reverse(widths.begin(), widths.end());
        std::reverse(bytes.begin(), bytes.end());
    }
};

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Code 39 characters in half-lines: narrow 4, wide 10, then a gap of 4.
const std::vector<int> kStar = { 4, 10, 4, 4, 10, 4, 10, 4, 4 };
const std::vector<int> kA = { 10, 4, 4, 4, 4, 10, 4, 4, 10 };
const std::vector<int> kThreeWideBars = { 10, 4, 10, 4, 10, 4, 4, 4, 4 };
const std::vector<int> kGap = { 4 };

// "*A*": 29 elements.
std::vector<int> starAStar()
{
    return kStar + kGap + kA + kGap + kStar;
}

// The Code 39 characters the classes of a successful read spell (only wide
// and narrow classes; wide = 20).
std::string code39Text(const std::vector<uint8_t>& block)
{
    std::string text;
    for (size_t k = 0; 10 * k + 9 <= block.size(); ++k) {
        int pattern = 0;
        for (int j = 0; j < 9; ++j)
            pattern = pattern << 1 | (block[10 * k + j] == 20 ? 1 : 0);
        const auto* end = ovscan::kCode39Patterns + ovscan::kCode39Characters;
        const auto* at = std::find(ovscan::kCode39Patterns, end, pattern);
        text += at == end ? '?' : ovscan::kCode39Alphabet[at - ovscan::kCode39Patterns];
    }
    return text;
}

TEST(BarcodeCode39, ReadsForwardAndLeavesTheClassesOfEveryElement)
{
    Row r(starAStar());
    ASSERT_TRUE(r.code39());
    EXPECT_EQ(code39Text(r.block), "*A*");
    // The gaps between characters are narrow.
    EXPECT_EQ(r.block[9], 10);
    EXPECT_EQ(r.block[19], 10);
    EXPECT_EQ(r.widths, Row(starAStar()).widths);
}

TEST(BarcodeCode39, ReadsBackwardInTheSecondDirectionAndTurnsTheWidths)
{
    Row r(starAStar());
    r.reverse();
    ASSERT_TRUE(r.code39());
    EXPECT_EQ(code39Text(r.block), "*A*");
    const Row forward(starAStar());
    EXPECT_EQ(r.widths, forward.widths);
    EXPECT_EQ(r.bytes, forward.bytes);
}

// A failed read tries the reversed direction, whose outcome the block keeps.
// The failure cases are therefore handed over turned round: read as stored
// they fail on the turned stop character, and reversed they show the fault.
TEST(BarcodeCode39, FailuresLeaveStatusAndCharacterIndex)
{
    struct Case {
        const char* name;
        std::vector<int> widths;
        std::vector<int> header;
    };
    const std::vector<Case> cases = {
        { "no character matches the second", kStar + kGap + kThreeWideBars + kGap + kStar,
            { 255, 2, 1 } },
        { "first character is not the start", kA + kGap + kStar + kGap + kStar, { 255, 4, 0 } },
    };
    for (const Case& c : cases) {
        Row r(c.widths);
        r.reverse();
        EXPECT_FALSE(r.code39()) << c.name;
        EXPECT_EQ(r.header(), c.header) << c.name;
        Row stored(c.widths);
        stored.reverse();
        EXPECT_EQ(r.widths, stored.widths) << c.name << ": widths untouched";
    }
}

TEST(BarcodeCode39, AnElementBetweenNarrowAndWideRestrictsNothing)
{
    // "*" with its wide bar 6 as wide as bar 0, both a little wider than the
    // other narrow elements: they tie as the sixth and seventh widest, so
    // both are class 15, and "*" (bar 6 wide) and "Y" (bar 0 wide) both fit.
    std::vector<int> star = { 4, 10, 3, 3, 10, 3, 4, 3, 3 };
    Row r(star + kGap + kA + kGap + kStar);
    r.reverse();
    EXPECT_FALSE(r.code39());
    EXPECT_EQ(r.header(), (std::vector<int> { 255, 4, 0 }));
    // Classes of the first character survive behind the status bytes.
    EXPECT_EQ(r.block[6], 15);
    // A wider bar 6 makes it wide, and the start reads.
    star[6] = 5;
    Row fixed(star + kGap + kA + kGap + kStar);
    EXPECT_TRUE(fixed.code39());
    EXPECT_EQ(code39Text(fixed.block), "*A*");
}

// Code 93 in half-lines, one module = 4.
std::vector<int> modules(const std::vector<int>& m)
{
    std::vector<int> out;
    for (int v : m)
        out.push_back(4 * v);
    return out;
}

const std::vector<int> kStart93 = modules({ 1, 1, 1, 1, 4, 1 });
const std::vector<int> kC93 = modules({ 2, 1, 1, 3, 1, 1 });
const std::vector<int> kO93 = modules({ 1, 2, 1, 1, 2, 2 });
const std::vector<int> kD93 = modules({ 2, 2, 1, 1, 1, 2 });
const std::vector<int> kStop93 = modules({ 1, 1, 1, 1, 4, 1, 1 });

// Start, C, O, D, stop and termination bar: 31 elements.
std::vector<int> startCODStop()
{
    return kStart93 + kC93 + kO93 + kD93 + kStop93;
}

std::string code93Text(const std::vector<uint8_t>& block)
{
    std::string text;
    for (size_t k = 1; 6 * k + 7 < block.size(); ++k) {
        int c = 0;
        for (; c < ovscan::kCode93Characters; ++c) {
            bool same = true;
            for (int j = 0; j < 6; ++j)
                same = same && block[6 * k + j] == 10 * ovscan::kCode93Widths[c][j];
            if (same)
                break;
        }
        text += c < 43 ? ovscan::kCode93Alphabet[c] : '?';
    }
    return text;
}

TEST(BarcodeCode93, ReadsBothDirectionsWithStartStopAndTermination)
{
    for (bool reversed : { false, true }) {
        Row r(startCODStop());
        if (reversed)
            r.reverse();
        ASSERT_TRUE(r.code93()) << reversed;
        EXPECT_EQ(code93Text(r.block), "COD") << reversed;
        EXPECT_EQ(std::vector<int>(r.block.begin(), r.block.begin() + 6),
            (std::vector<int> { 10, 10, 10, 10, 40, 10 }));
        EXPECT_EQ(std::vector<int>(r.block.end() - 7, r.block.end()),
            (std::vector<int> { 10, 10, 10, 10, 40, 10, 10 }));
        EXPECT_EQ(r.widths, Row(startCODStop()).widths) << reversed;
    }
}

// Handed over turned round, as for Code 39.
TEST(BarcodeCode93, FailuresLeaveStatusAndGroupIndex)
{
    struct Case {
        const char* name;
        std::vector<int> widths;
        std::vector<int> header;
    };
    const std::vector<Case> cases = {
        { "no start", kC93 + kC93 + kO93 + kD93 + kStop93, { 255, 4, 0 } },
        { "no stop", kStart93 + kC93 + kO93 + kD93 + modules({ 1, 1, 1, 1, 1, 1, 1 }),
            { 255, 2, 4 } },
        { "group of no character", kStart93 + kC93 + modules({ 1, 1, 4, 1, 1, 1 }) + kD93 + kStop93,
            { 255, 2, 2 } },
        { "sum out of step", kStart93 + kC93 + modules({ 3, 3, 3, 3, 3, 12 }) + kD93 + kStop93,
            { 255, 2, 2 } },
    };
    for (const Case& c : cases) {
        Row r(c.widths);
        r.reverse();
        EXPECT_FALSE(r.code93()) << c.name;
        EXPECT_EQ(r.header(), c.header) << c.name;
    }
}

TEST(BarcodeDecoders, TheElementCountChoosesTheSymbology)
{
    // 19 elements: two Code 39 characters, or three Code 93 groups and the
    // termination bar; both decoders try.
    Row both(kStar + kGap + kStar);
    EXPECT_TRUE(both.code39());
    EXPECT_EQ(code39Text(both.block), "**");
    Row both93(kStar + kGap + kStar);
    EXPECT_FALSE(both93.code93());
    EXPECT_NE(both93.block[1], ovscan::kBlockNotTried);

    // 21 elements fit neither: nothing is tried.
    Row neither(kStar + kGap + kStar + kGap + std::vector<int> { 4 });
    EXPECT_FALSE(neither.code39());
    EXPECT_EQ(neither.header(), (std::vector<int> { 255, 1, 0 }));
    Row neither93(kStar + kGap + kStar + kGap + std::vector<int> { 4 });
    EXPECT_FALSE(neither93.code93());
    EXPECT_EQ(neither93.header(), (std::vector<int> { 255, 1, 0 }));
}

TEST(BarcodeCode93, TheProportionalRuleCanBeForced)
{
    // "7" (1,1,1,1,1,4) with its wide space measured short: the rule for a
    // group with one very wide and some medium elements reads 1,2,1,2,1,3,
    // which is no character; the proportional rule reads it.
    const std::vector<int> seven = { 4, 4, 4, 4, 4, 12 };
    const std::vector<int> widths = kStart93 + kC93 + seven + kD93 + kStop93;
    Row usual(widths);
    usual.reverse();
    EXPECT_FALSE(usual.code93());
    EXPECT_EQ(usual.header(), (std::vector<int> { 255, 2, 2 }));
    Row forced(widths);
    forced.reverse();
    ASSERT_TRUE(forced.code93(true));
    EXPECT_EQ(forced.widths, Row(widths).widths);
    EXPECT_EQ(std::vector<int>(forced.block.begin() + 12, forced.block.begin() + 18),
        (std::vector<int> { 10, 10, 10, 10, 10, 35 }));
    EXPECT_EQ(code93Text(forced.block), "C?D"); // 35 reads as 3 or 4: shown as no exact class
}

TEST(BarcodeTables, EveryPatternIsWellFormedAndDistinct)
{
    for (int c = 0; c < ovscan::kCode39Characters; ++c) {
        EXPECT_EQ(__builtin_popcount(ovscan::kCode39Patterns[c]), 3) << c;
        for (int d = 0; d < c; ++d)
            EXPECT_NE(ovscan::kCode39Patterns[c], ovscan::kCode39Patterns[d]);
    }
    for (int c = 0; c <= ovscan::kCode93Characters; ++c) {
        int sum = 0;
        for (int j = 0; j < 6; ++j)
            sum += ovscan::kCode93Widths[c][j];
        EXPECT_EQ(sum, 9) << c;
        for (int d = 0; d < c; ++d)
            EXPECT_FALSE(std::equal(
                ovscan::kCode93Widths[c], ovscan::kCode93Widths[c] + 6, ovscan::kCode93Widths[d]));
    }
}

} // namespace
