// Bar-code symbols of the swipe generator and the swipes made of them.
#include "swipegen/SwipeGen.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>

namespace {

using swipegen::BarcodeOptions;
using swipegen::SwipeWay;
using swipegen::Symbology;

// Sets only the symbology and the data. Every other field keeps its default, so each test changes
// just the one it checks.
BarcodeOptions options(Symbology s, const std::string& data)
{
    BarcodeOptions o;
    o.symbology = s;
    o.data = data;
    return o;
}

// The classes a perfect reader would give: modules x 10, or for Code 39
// narrow 10 and wide 20.
std::vector<std::uint8_t> classesOf(const swipegen::BarcodeSymbol& s, Symbology symbology)
{
    // Each module width becomes one class byte. For Code 93 a width of m modules gives 10 * m, so
    // a 3-module bar becomes 30. For Code 39 anything wider than one module counts as wide (20),
    // whatever wide ratio was asked for.
    std::vector<std::uint8_t> out;
    for (double m : s.modules)
        out.push_back(
            static_cast<std::uint8_t>(symbology == Symbology::Code39 ? (m > 1 ? 20 : 10) : 10 * m));
    return out;
}

TEST(BarcodeSymbol, Code93AddsItsTwoCheckCharacters)
{
    const auto s = swipegen::makeSymbol(options(Symbology::Code93, "TEST93"));
    EXPECT_EQ(s.characters, "*TEST93+6*");
    // "*TEST93+6*" has ten characters of six bars and spaces each, plus a one-module termination
    // bar: 61 widths. At nine modules per character they sum to 10 * 9 + 1 = 91.
    EXPECT_EQ(s.modules.size(), 6u * 10 + 1);
    EXPECT_EQ(std::accumulate(s.modules.begin(), s.modules.end(), 0.0), 9.0 * 10 + 1);
    EXPECT_EQ(swipegen::dataOf(Symbology::Code93, s.characters), "TEST93");
}

TEST(BarcodeSymbol, Code39HasStartStopAndNarrowGaps)
{
    BarcodeOptions o = options(Symbology::Code39, "A1-");
    o.wideRatio = 2.5;
    const auto s = swipegen::makeSymbol(o);
    EXPECT_EQ(s.characters, "*A1-*");
    // Five characters of nine elements each, with a one-module gap between neighbours: 5 * 10 - 1
    // = 49 widths.
    ASSERT_EQ(s.modules.size(), 10u * 5 - 1);
    for (std::size_t k = 0; k < 5; ++k) {
        int wide = 0;
        for (std::size_t j = 0; j < 9; ++j)
            wide += s.modules[10 * k + j] == 2.5 ? 1 : 0;
        EXPECT_EQ(wide, 3) << k;
        if (k < 4) {
            // The tenth entry of every character except the last is the gap between characters,
            // and it must be one module wide.
            EXPECT_EQ(s.modules[10 * k + 9], 1) << k;
        }
    }
    EXPECT_EQ(swipegen::dataOf(Symbology::Code39, s.characters), "A1-");
}

TEST(BarcodeSymbol, ClassesTurnBackIntoTheCharacters)
{
    for (Symbology sym : { Symbology::Code39, Symbology::Code93 }) {
        const auto s = swipegen::makeSymbol(options(sym, "ZX-9 $/+%"));
        const auto classes = classesOf(s, sym);
        EXPECT_EQ(
            swipegen::charactersFromClasses(sym, classes.data(), static_cast<int>(classes.size())),
            s.characters);
        auto broken = classes;
        // A class of 15 lies between narrow (10) and wide (20), so one character cannot be
        // decoded. The decoder then returns a '?' in its place instead of throwing.
        broken[12] = 15;
        EXPECT_NE(
            swipegen::charactersFromClasses(sym, broken.data(), static_cast<int>(broken.size()))
                .find('?'),
            std::string::npos);
    }
}

TEST(BarcodeSymbol, RefusesWhatTheSymbologyCannotHold)
{
    // Lowercase letters and '*' are refused for Code 39, empty data for Code 93, and a wide ratio
    // of 1.5 is refused too.
    EXPECT_THROW(swipegen::makeSymbol(options(Symbology::Code39, "a")), std::invalid_argument);
    EXPECT_THROW(swipegen::makeSymbol(options(Symbology::Code39, "*")), std::invalid_argument);
    EXPECT_THROW(swipegen::makeSymbol(options(Symbology::Code93, "")), std::invalid_argument);
    BarcodeOptions o = options(Symbology::Code39, "A");
    o.wideRatio = 1.5;
    EXPECT_THROW(swipegen::makeSymbol(o), std::invalid_argument);
}

// Bars crossed at sensor row 64 of each line, counted as ink runs.
int barsAtRow(const swipegen::Swipe& swipe, int row)
{
    int bars = 0;
    bool was = false;
    for (std::size_t n = 0; n < swipe.truth.lines; ++n) {
        const bool ink = swipegen::isInk(swipe.libraryInput, n, row);
        // A bar is counted on each rising edge: a line with ink at the row after a line without.
        bars += ink && !was ? 1 : 0;
        was = ink;
    }
    return bars;
}

TEST(BarcodeSwipe, AcrossTheBarsEveryBarIsCrossedOnce)
{
    swipegen::SwipeOptions o;
    o.barcode = options(Symbology::Code93, "AB");
    o.linesPerPixel = 2.5;
    o.speedJitter = 0.2;
    const auto swipe = swipegen::generate(o);
    EXPECT_EQ(barsAtRow(swipe, 64), 6 * 3 + 1); // start, A, B, two checks, stop; termination bar
    EXPECT_EQ(swipe.truth.barcodeCharacters, swipegen::makeSymbol(*o.barcode).characters);
    EXPECT_EQ(swipe.truth.text, "AB");
    EXPECT_GE(swipe.truth.inkTopRow, 8);
    EXPECT_LE(swipe.truth.inkBottomRow, 119);
}

TEST(BarcodeSwipe, AlongTheBarsTheCrossSectionDriftsPastTheMiddle)
{
    for (auto direction : { swipegen::Direction::LeftToRight, swipegen::Direction::RightToLeft }) {
        swipegen::SwipeOptions o;
        o.barcode = options(Symbology::Code39, "PEN");
        o.barcode->way = SwipeWay::AlongBars;
        o.barcode->barHeightPx = 0;
        o.direction = direction;
        const auto swipe = swipegen::generate(o);
        // Every bar passes row 64, and the symbol is clipped to rows 8..119.
        EXPECT_EQ(barsAtRow(swipe, 64), 5 * 5) << static_cast<int>(direction);
        EXPECT_GE(swipe.truth.inkTopRow, 8);
        EXPECT_LE(swipe.truth.inkBottomRow, 119);
        // One line sees several bars at once.
        const std::size_t middle = swipe.truth.lines / 2;
        int runs = 0;
        bool was = false;
        for (int r = 0; r < 128; ++r) {
            // Rows below 4 are left out, because the library input clears the status bits of byte
            // 0 and those rows would read as ink.
            const bool ink = swipegen::isInk(swipe.libraryInput, middle, r) && r >= 4;
            runs += ink && !was ? 1 : 0;
            was = ink;
        }
        // Several separate runs in one line show that the bars lie along the sensor rather than
        // across it.
        EXPECT_GE(runs, 4);
    }
}

} // namespace
