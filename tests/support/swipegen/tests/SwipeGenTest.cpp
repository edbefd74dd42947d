/*
 * Tests the swipe generator end to end: each test builds SwipeOptions, usually from plain, calls
 * generate and checks the wire bytes, the library input and the truth record against each other.
 * The helpers read the 16-byte-per-line wire format on their own: wireInk follows each pen's bit
 * order and scanManagerBytes restates the transform into library input. Groups cover orientation,
 * framing, the sensor window and its refusals, speed shaping (profile, stalls, jerks, swing),
 * speckle and flips, geometry, grey strips and PGM reading, and file output. Many tests generate
 * twice with one option changed and compare the two swipes line by line, which needs both to have
 * the same line count.
 */
#include "swipegen/SwipeGen.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using swipegen::Direction;
using swipegen::PenType;
using swipegen::SwipeOptions;
using Bytes = std::vector<std::uint8_t>;

// generate throws std::runtime_error when a font cannot be loaded, so tests using this path need
// the font installed.
constexpr const char* kSerif = "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf";

// Ink of a wire line, read straight from the pen's bytes: a "0014" pen holds
// row 8i + k in bit k of byte i, a "0012" pen in bit 7 - k; a clear bit is ink.
bool wireInk(const Bytes& usb, PenType pen, std::size_t line, int row)
{
    const std::uint8_t b = usb.at(line * 16 + static_cast<std::size_t>(row / 8));
    const int bit = pen == PenType::P0014 ? row % 8 : 7 - row % 8;
    return ((b >> bit) & 1) == 0;
}

// Integer division drops a trailing partial line.
std::size_t lineCount(const Bytes& bytes) { return bytes.size() / 16; }

// Rows 4..127 of a line as a string of '#' (ink) and '.' (paper).
std::string wireColumn(const Bytes& usb, PenType pen, std::size_t line)
{
    std::string s;
    // Rows 0..3 carry the status nibble and are skipped, so character i stands for row i + 4 and
    // the string is 124 long.
    for (int r = 4; r < 128; ++r)
        s += wireInk(usb, pen, line, r) ? '#' : '.';
    return s;
}

bool hasInk(const Bytes& usb, PenType pen, std::size_t line)
{
    return wireColumn(usb, pen, line).find('#') != std::string::npos;
}

// Ink rows of a line (rows 4..127).
std::vector<int> inkRows(const Bytes& usb, PenType pen, std::size_t line)
{
    std::vector<int> rows;
    for (int r = 4; r < 128; ++r)
        if (wireInk(usb, pen, line, r))
            rows.push_back(r);
    return rows;
}

// What the scan manager and the scan processor do to the pen's bytes, written
// out from the device description: a "0014" pen's bytes are bit-reversed with
// the nibble table, then the high four bits of each column's first byte are
// cleared; the processor passes the result on as it is.
Bytes scanManagerBytes(const Bytes& usb, PenType pen)
{
    static const std::uint8_t nibble[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    // Works on a copy, so the caller's wire bytes stay untouched.
    Bytes out = usb;
    if (pen == PenType::P0014)
        for (auto& b : out)
            b = static_cast<std::uint8_t>(nibble[b & 0x0F] << 4 | nibble[b >> 4]);
    // Only whole 16-byte lines get byte 0 cleared. A stray trailing byte keeps its reversed value,
    // as the hand-computed test expects.
    const std::size_t columns = out.size() / 16;
    for (std::size_t c = 0; c < columns; ++c)
        out[16 * c] = static_cast<std::uint8_t>(out[16 * c] & 0x0F);
    return out;
}

// Uses 32-pixel characters and three lines per pixel, with every other option at its default.
// Tests that read its wire bytes as PenType::P0014 rely on the default pen.
SwipeOptions plain(const std::string& text)
{
    SwipeOptions o;
    o.text = text;
    o.charHeightPx = 32;
    o.linesPerPixel = 3;
    return o;
}

std::size_t firstInkLine(const Bytes& usb, PenType pen)
{
    for (std::size_t n = 0; n < lineCount(usb); ++n)
        if (hasInk(usb, pen, n))
            return n;
    // When no line has ink, this returns the line count, a value past the end. Handing that to
    // inkRows would make usb.at throw.
    return lineCount(usb);
}

std::size_t lastInkLine(const Bytes& usb, PenType pen)
{
    // The n-- > 0 form visits count - 1 down to 0 without wrapping the unsigned index.
    for (std::size_t n = lineCount(usb); n-- > 0;)
        if (hasInk(usb, pen, n))
            return n;
    return lineCount(usb);
}

// "F": a full-height stem on the left, its longest bar at the top. Swiped left
// to right, the last ink lines see only the top bar, in the low rows; the
// first ones see the stem from top to bottom.
TEST(SwipeGenOrientation, LeftToRightPutsTheTopOfTheTextInLowRows)
{
    const auto swipe = swipegen::generate(plain("F"));
    const Bytes& usb = swipe.usbBytes;
    const auto first = inkRows(usb, PenType::P0014, firstInkLine(usb, PenType::P0014));
    const auto last = inkRows(usb, PenType::P0014, lastInkLine(usb, PenType::P0014));
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(last.empty());
    const int top = swipe.truth.inkTopRow;
    const int bottom = swipe.truth.inkBottomRow;
    // The top of the text lies above the middle row 64.
    EXPECT_LT(top, 64);
    EXPECT_EQ(bottom - top + 1, swipe.truth.textHeightPx);
    // The first ink line shows the stem reaching the top and bottom within one row. The last shows
    // only the top bar, inside the upper third.
    EXPECT_LE(first.front(), top + 1);
    EXPECT_GE(first.back(), bottom - 1);
    EXPECT_LE(last.front(), top + 1);
    EXPECT_LT(last.back(), top + (bottom - top) / 3);
}

TEST(SwipeGenOrientation, RightToLeftIsTheHalfTurnOfLeftToRight)
{
    for (const char* text : {"F", "Lg7"}) {
        SCOPED_TRACE(text);
        SwipeOptions ltr = plain(text);
        // Lead and trail are swapped in the right-to-left run, so the half-turned picture lines
        // up: line n of a matches line count - 1 - n of b, and row r matches row 127 - r.
        ltr.leadLines = 70;
        ltr.trailLines = 90;
        ltr.slantDegrees = 10;
        ltr.driftRows = 6;
        SwipeOptions rtl = ltr;
        rtl.direction = Direction::RightToLeft;
        rtl.leadLines = 90;
        rtl.trailLines = 70;
        const auto a = swipegen::generate(ltr);
        const auto b = swipegen::generate(rtl);
        ASSERT_EQ(a.usbBytes.size(), b.usbBytes.size());
        const std::size_t n = lineCount(a.usbBytes);
        for (std::size_t line = 0; line < n; ++line)
            for (int r = 4; r < 124; ++r)
                ASSERT_EQ(wireInk(a.usbBytes, PenType::P0014, line, r),
                          wireInk(b.usbBytes, PenType::P0014, n - 1 - line, 127 - r))
                    << "line " << line << " row " << r;
        // The half turn moves a's trailing paper to the front of b.
        EXPECT_EQ(b.truth.leadLines, a.truth.lines - 1 - a.truth.lastInkLine);
        EXPECT_EQ(b.truth.direction, Direction::RightToLeft);
    }
}

TEST(SwipeGenOrientation, RightToLeftStartsWithTheTopBarNearTheBottomRows)
{
    SwipeOptions o = plain("F");
    o.direction = Direction::RightToLeft;
    const auto swipe = swipegen::generate(o);
    const Bytes& usb = swipe.usbBytes;
    const auto first = inkRows(usb, PenType::P0014, firstInkLine(usb, PenType::P0014));
    ASSERT_FALSE(first.empty());
    EXPECT_GT(swipe.truth.inkBottomRow, 64);
    EXPECT_GE(first.back(), swipe.truth.inkBottomRow - 1);
    // The first line holds only the top bar, which now sits in the lowest third of the text's
    // rows.
    EXPECT_GT(first.front(), swipe.truth.inkBottomRow - (swipe.truth.inkBottomRow - swipe.truth.inkTopRow) / 3);
}

// Paper lines are all set bits apart from the status nibble in rows 0..3.
TEST(SwipeGenFraming, PaperLinesAndStatusNibbleByPen)
{
    // A "0014" pen keeps the status as it is in the low nibble and paper rows 4..7 as 0xF0, giving
    // 0xFE for 0xE. A "0012" pen holds the status bit-reversed in the high nibble: 0xE (1110)
    // shows as 0x7, so byte 0 becomes 0x7F.
    struct Case {
        PenType pen;
        int status;
        std::uint8_t wireByte0;    // of a paper line
        std::uint8_t statusBits;   // the status as it appears in wire byte 0
        std::uint8_t statusMask;
    };
    const Case cases[] = {
        {PenType::P0014, 0xE, 0xFE, 0x0E, 0x0F},
        {PenType::P0014, 0x0, 0xF0, 0x00, 0x0F},
        {PenType::P0014, 0x5, 0xF5, 0x05, 0x0F},
        {PenType::P0012, 0xE, 0x7F, 0x70, 0xF0},
        {PenType::P0012, 0xC, 0x3F, 0x30, 0xF0},
        {PenType::P0012, 0x1, 0x8F, 0x80, 0xF0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pen " << (c.pen == PenType::P0014 ? "0014" : "0012") << " status "
                                        << c.status);
        SwipeOptions o = plain("Ab");
        o.pen = c.pen;
        o.statusNibble = c.status;
        // Noise is turned on to show that it never reaches the status bits of any line.
        o.noise = 0.05;
        const auto swipe = swipegen::generate(o);
        const Bytes& usb = swipe.usbBytes;
        ASSERT_EQ(usb.size() % 16, 0u);
        ASSERT_EQ(lineCount(usb), swipe.truth.lines);
        for (std::size_t line = 0; line < lineCount(usb); ++line)
            ASSERT_EQ(usb[16 * line] & c.statusMask, c.statusBits) << "line " << line;
        const Bytes paper = [&] {
            Bytes p(16, 0xFF);
            p[0] = c.wireByte0;
            return p;
        }();
        // The first and last lines are expected to be untouched paper despite the noise.
        EXPECT_EQ(Bytes(usb.begin(), usb.begin() + 16), paper);
        EXPECT_EQ(Bytes(usb.end() - 16, usb.end()), paper);
        const Bytes libPaper = [] {
            Bytes p(16, 0xFF);
            // In library input a paper line has byte 0 at 0x0F whatever the pen and the status,
            // because the status nibble is cleared.
            p[0] = 0x0F;
            return p;
        }();
        EXPECT_EQ(Bytes(swipe.libraryInput.begin(), swipe.libraryInput.begin() + 16), libPaper);
    }
}

TEST(SwipeGenLibraryInput, IsWhatTheScanManagerMakesOfThePensBytes)
{
    for (PenType pen : {PenType::P0014, PenType::P0012}) {
        SwipeOptions o = plain("Quick 42");
        o.pen = pen;
        o.noise = 0.02;
        o.slantDegrees = -7;
        const auto swipe = swipegen::generate(o);
        // The restated transform and the library's own function must both reproduce what generate
        // stored.
        EXPECT_EQ(swipe.libraryInput, scanManagerBytes(swipe.usbBytes, pen));
        EXPECT_EQ(swipegen::libraryInputFromUsb(swipe.usbBytes, pen), swipe.libraryInput);
    }
}

TEST(SwipeGenLibraryInput, HandComputedBytes)
{
    // One whole line and a stray byte of a second one.
    Bytes usb(17, 0xFF);
    usb[0] = 0xFE;  // 0014: status 0xE in bits 0..3, rows 4..7 paper
    usb[1] = 0x01;  // rows 8 paper, 9..15 ink
    usb[15] = 0x80; // row 127 paper, 120..126 ink
    usb[16] = 0xFE;
    Bytes expected(17, 0xFF);
    expected[0] = 0x0F; // 0x7F with rows 0..3 cleared
    expected[1] = 0x80;
    expected[15] = 0x01;
    expected[16] = 0x7F; // not a whole line: nothing cleared
    EXPECT_EQ(swipegen::libraryInputFromUsb(usb, PenType::P0014), expected);

    // A "0012" pen's bytes need no reversal, so only byte 0 changes, from 0x7F to 0x0F.
    Bytes usb12 = {0x7F, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes lib12 = usb12;
    lib12[0] = 0x0F;
    EXPECT_EQ(swipegen::libraryInputFromUsb(usb12, PenType::P0012), lib12);
    // In library input row 8 is bit 7 of byte 1. So 0x80 leaves row 8 set (paper) and rows 9..15
    // clear (ink).
    EXPECT_FALSE(swipegen::isInk(lib12, 0, 8));
    EXPECT_TRUE(swipegen::isInk(lib12, 0, 9));
    // A missing line or row 128 throws std::out_of_range rather than reading past the data.
    EXPECT_THROW(swipegen::isInk(lib12, 1, 8), std::out_of_range);
    EXPECT_THROW(swipegen::isInk(lib12, 0, 128), std::out_of_range);
}

struct Scenario {
    const char* name;
    SwipeOptions options;
};

std::vector<Scenario> scenarios()
{
    std::vector<Scenario> s;
    auto add = [&](const char* name, auto change) {
        // Every scenario shares this text, whose descenders "jpqy" push ink below the baseline so
        // the window checks see the lowest rows.
        SwipeOptions o = plain("Hamburgefonts jpqy");
        change(o);
        s.push_back({name, o});
    };
    add("plain", [](SwipeOptions&) {});
    add("tall", [](SwipeOptions& o) { o.charHeightPx = 60; });
    add("drift down", [](SwipeOptions& o) { o.driftRows = 30; });
    add("drift up right-to-left", [](SwipeOptions& o) {
        o.driftRows = -30;
        o.direction = Direction::RightToLeft;
    });
    add("slant", [](SwipeOptions& o) { o.slantDegrees = 25; });
    add("noise", [](SwipeOptions& o) { o.noise = 0.1; });
    add("top row 8", [](SwipeOptions& o) { o.topRow = 8; });
    add("serif, fast, jerky", [](SwipeOptions& o) {
        o.fontPath = kSerif;
        o.linesPerPixel = 0.7;
        // A jerk is read as {start pixel, length, factor}, as in the jerk test, where {40, 20,
        // 0.25} gives 0.75 lines per pixel over pixels 40..59. A stall adds its second number of
        // lines at its pixel, here 40 lines at pixel 50.
        o.jerks = {{20, 30, 4}};
        o.stalls = {{50, 40}};
    });
    add("short lead", [](SwipeOptions& o) {
        o.leadLines = 60;
        // Without trail lines and with a strong slant the lead is at its shortest, which checks
        // the 60-line rule.
        o.trailLines = 0;
        o.slantDegrees = -30;
    });
    return s;
}

TEST(SwipeGenSensorWindow, InkStaysInRows8To119AndAtLeast60PaperLinesLead)
{
    for (const Scenario& sc : scenarios()) {
        SCOPED_TRACE(sc.name);
        const auto swipe = swipegen::generate(sc.options);
        const Bytes& lib = swipe.libraryInput;
        const std::size_t n = lineCount(lib);
        std::size_t firstInk = n;
        for (std::size_t line = 0; line < n; ++line) {
            // Rows 0..3 are skipped, since their cleared status bits would read as ink.
            for (int r = 4; r < 128; ++r) {
                if (!swipegen::isInk(lib, line, r))
                    continue;
                ASSERT_GE(r, 8) << "line " << line;
                ASSERT_LE(r, 119) << "line " << line;
                firstInk = std::min(firstInk, line);
            }
        }
        // Sixty paper lines must come first whatever the options; a lead of 59 is refused below.
        EXPECT_GE(firstInk, 60u);
        EXPECT_GE(firstInk, static_cast<std::size_t>(sc.options.leadLines));
        EXPECT_EQ(swipe.truth.firstInkLine, firstInk);
        EXPECT_GE(swipe.truth.inkTopRow, 8);
        EXPECT_LE(swipe.truth.inkBottomRow, 119);
    }
}

TEST(SwipeGenSensorWindow, RefusesWhatWouldLeaveIt)
{
    struct Case {
        const char* name;
        void (*change)(SwipeOptions&);
    };
    // Each case breaks one rule, starting from plain("Hello"). A stall at pixel 1e6 lies beyond
    // the text's width.
    const Case cases[] = {
        {"too tall", [](SwipeOptions& o) {
             o.text = "lg";
             o.charHeightPx = 90;
         }},
        {"top row 0", [](SwipeOptions& o) { o.topRow = 0; }},
        {"top row too low", [](SwipeOptions& o) { o.topRow = 110; }},
        {"drift out", [](SwipeOptions& o) { o.driftRows = 200; }},
        {"lead below 60", [](SwipeOptions& o) { o.leadLines = 59; }},
        {"zero speed", [](SwipeOptions& o) { o.linesPerPixel = 0; }},
        {"negative profile", [](SwipeOptions& o) { o.speedProfile = {3, -1}; }},
        {"status 16", [](SwipeOptions& o) { o.statusNibble = 16; }},
        {"stall beyond the text", [](SwipeOptions& o) { o.stalls = {{1e6, 5}}; }},
        {"empty text", [](SwipeOptions& o) { o.text.clear(); }},
        {"only blanks", [](SwipeOptions& o) { o.text = "   "; }},
        {"broken UTF-8", [](SwipeOptions& o) { o.text = "ab\xC3"; }},
        {"a character the font lacks", [](SwipeOptions& o) { o.text = "ab \xE6\xBC\xA2"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwipeOptions o = plain("Hello");
        c.change(o);
        EXPECT_THROW(swipegen::generate(o), std::invalid_argument);
    }
    // A font that cannot be opened is a std::runtime_error, not a std::invalid_argument.
    SwipeOptions o = plain("Hello");
    o.fontPath = "/nonexistent/font.ttf";
    EXPECT_THROW(swipegen::generate(o), std::runtime_error);
}

TEST(SwipeGenText, OtherScriptsRenderInEveryFontOffered)
{
    // Cyrillic letters with feet below the line, Greek with tails, Latin with
    // accents above and below: each rendered alone is as wide as it is in a
    // line of other letters, and nothing comes out as the font's empty box.
    const char* const fonts[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf",
    };
    const char* const texts[] = {"\xD0\xB4\xD1\x86\xD1\x89", "\xCE\xB6\xCE\xBE\xCF\x88",
                                 "\xC3\xA9\xC3\xA7\xC3\xB6\xC3\x9F"};
    for (const char* font : fonts) {
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(font) + " " + text);
            SwipeOptions o = plain(text);
            o.fontPath = font;
            const auto swipe = swipegen::generate(o);
            EXPECT_EQ(swipe.truth.text, text);
            // Three or four letters of 32-pixel capitals.
            EXPECT_GT(swipe.truth.textWidthPx, 40);
            EXPECT_LT(swipe.truth.textWidthPx, 120);
            EXPECT_GT(swipe.truth.textHeightPx, swipe.truth.xHeightPx);
        }
    }
}

TEST(SwipeGenSpeed, ConstantSpeedGivesAboutSpeedTimesWidthLines)
{
    for (double k : {0.5, 2.0, 3.0, 5.0}) {
        SCOPED_TRACE(k);
        SwipeOptions o = plain("Hello world");
        o.linesPerPixel = k;
        const auto swipe = swipegen::generate(o);
        // Lead and trail lines carry no text, so the rest should be about k lines per pixel of
        // width. For k = 3 and a width of 100 that is 300 lines, within k + 1 = 4 for rounding at
        // the ends.
        const double textLines =
            static_cast<double>(swipe.truth.lines) - o.leadLines - o.trailLines;
        EXPECT_NEAR(textLines, k * swipe.truth.textWidthPx, k + 1);
        // The ink spans the text's width.
        const double inkLines = static_cast<double>(swipe.truth.lastInkLine - swipe.truth.firstInkLine + 1);
        EXPECT_NEAR(inkLines, k * swipe.truth.textWidthPx, k + 1);
        for (double v : swipe.truth.linesPerPixel)
            ASSERT_DOUBLE_EQ(v, k);
    }
}

TEST(SwipeGenSpeed, StallsRepeatTheColumnAndAddOnlyThoseLines)
{
    const SwipeOptions base = plain("Wave");
    SwipeOptions stalled = base;
    stalled.stalls = {{10, 25}, {40.5, 7}};
    const auto a = swipegen::generate(base);
    const auto b = swipegen::generate(stalled);
    // The two stalls add 25 + 7 = 32 lines, and nothing else changes the count.
    ASSERT_EQ(b.truth.lines, a.truth.lines + 32);

    std::size_t stallLines = 0;
    Bytes moving;
    for (std::size_t n = 0; n < b.truth.lines; ++n) {
        const Bytes line(b.usbBytes.begin() + 16 * n, b.usbBytes.begin() + 16 * (n + 1));
        // A stalled line records a speed of 0. It must equal the next line, so the stall repeats
        // the column the pen reads when it moves on.
        if (b.truth.linesPerPixel[n] == 0) {
            ++stallLines;
            // The pen stands over the column it then reads on moving.
            const Bytes next(b.usbBytes.begin() + 16 * (n + 1), b.usbBytes.begin() + 16 * (n + 2));
            EXPECT_EQ(line, next) << "line " << n;
            EXPECT_DOUBLE_EQ(b.truth.penX[n], b.truth.penX[n + 1]);
        } else {
            moving.insert(moving.end(), line.begin(), line.end());
        }
    }
    EXPECT_EQ(stallLines, 32u);
    // Once the still lines are dropped, what is left is the unstalled swipe, byte for byte.
    EXPECT_EQ(moving, a.usbBytes);
}

TEST(SwipeGenSpeed, ProfileRunsInTheOrderOfTravel)
{
    for (Direction d : {Direction::LeftToRight, Direction::RightToLeft}) {
        SwipeOptions o = plain("mmmmmmmm");
        o.direction = d;
        // The speed rises from 2 to 6 lines per pixel along the way of travel. It must stay
        // non-decreasing, with a 1e-9 slack for rounding.
        o.speedProfile = {2, 6};
        const auto swipe = swipegen::generate(o);
        const auto& speed = swipe.truth.linesPerPixel;
        const std::size_t from = swipe.truth.firstInkLine;
        const std::size_t to = swipe.truth.lastInkLine;
        EXPECT_LT(speed[from], 3);
        EXPECT_GT(speed[to], 5);
        for (std::size_t n = from + 1; n <= to; ++n)
            ASSERT_GE(speed[n], speed[n - 1] - 1e-9) << "line " << n;
        // Slow at the end means more lines for the second half of the text:
        // 5 against 3 lines per pixel on average.
        const double middle = swipe.truth.textWidthPx / 2.0;
        std::size_t leftHalf = 0;
        for (std::size_t n = from; n <= to; ++n)
            leftHalf += swipe.truth.penX[n] < middle ? 1 : 0;
        const std::size_t rightHalf = to - from + 1 - leftHalf;
        // Averages of 3 and 5 lines per pixel give a ratio near 5/3, which the test holds above
        // 3/2.
        if (d == Direction::LeftToRight)
            EXPECT_GT(rightHalf * 2, leftHalf * 3);
        else
            EXPECT_GT(leftHalf * 2, rightHalf * 3);
    }
}

TEST(SwipeGenSpeed, JerkChangesSpeedOnlyWithinItsSpan)
{
    SwipeOptions o = plain("mmmmmmmm");
    o.jerks = {{40, 20, 0.25}};
    const auto swipe = swipegen::generate(o);
    std::size_t inside = 0;
    for (std::size_t n = 0; n < swipe.truth.lines; ++n) {
        const double x = swipe.truth.penX[n];
        // Inside the jerk the base speed of 3 is scaled by 0.25 to 0.75; everywhere else it stays
        // 3.
        const double expected = (x >= 40 && x < 60) ? 0.75 : 3.0;
        ASSERT_DOUBLE_EQ(swipe.truth.linesPerPixel[n], expected) << "line " << n;
        inside += (x >= 40 && x < 60) ? 1 : 0;
    }
    // Twenty pixels at 0.75 lines per pixel give about 15 lines.
    EXPECT_NEAR(static_cast<double>(inside), 15, 1);
}

// The pixels in which two swipes of the same lines differ, line by line; the
// status rows 0..3 never do.
std::vector<std::vector<bool>> flippedPixels(const swipegen::Swipe& a, const swipegen::Swipe& b)
{
    // Sized from a's line count; callers first assert that b has the same count.
    std::vector<std::vector<bool>> flipped(a.truth.lines, std::vector<bool>(128, false));
    for (std::size_t n = 0; n < a.truth.lines; ++n) {
        for (int r = 0; r < 128; ++r) {
            const bool f = wireInk(a.usbBytes, PenType::P0014, n, r) != wireInk(b.usbBytes, PenType::P0014, n, r);
            // Neither speckle nor flips may touch rows 0..3.
            if (r < 4) {
                EXPECT_FALSE(f) << "status row " << r << " of line " << n;
            }
            flipped[n][static_cast<std::size_t>(r)] = f;
        }
    }
    return flipped;
}

TEST(SwipeGenSpeckle, SinglePixelsAtTheRateNoneTouchingAnother)
{
    SwipeOptions clean = plain("Specks on paper");
    // The long stall adds many identical still lines, so specks on them stand out against the
    // clean run.
    clean.stalls = {{30, 120}};
    SwipeOptions specked = clean;
    specked.speckle = 0.005;
    const auto a = swipegen::generate(clean);
    const auto b = swipegen::generate(specked);
    ASSERT_EQ(a.truth.lines, b.truth.lines);
    const std::size_t lines = a.truth.lines;
    const auto flipped = flippedPixels(a, b);
    std::size_t flips = 0;
    for (const auto& line : flipped)
        flips += static_cast<std::size_t>(std::count(line.begin(), line.end(), true));
    // About the rate (a few are skipped for touching an earlier speck).
    const double expected = 0.005 * static_cast<double>(lines) * 124;
    EXPECT_GT(static_cast<double>(flips), 0.8 * expected);
    EXPECT_LT(static_cast<double>(flips), 1.1 * expected);
    for (std::size_t n = 0; n < lines; ++n) {
        for (int r = 0; r < 128; ++r) {
            if (!flipped[n][static_cast<std::size_t>(r)])
                continue;
            for (int dn = -1; dn <= 1; ++dn)
                for (int dr = -1; dr <= 1; ++dr) {
                    const auto m = static_cast<long>(n) + dn;
                    const int q = r + dr;
                    // All eight neighbours, diagonals included, are checked, with the edges of the
                    // swipe clipped.
                    if ((dn == 0 && dr == 0) || m < 0 || m >= static_cast<long>(lines) || q < 0 || q >= 128)
                        continue;
                    const bool touching = flipped[static_cast<std::size_t>(m)][static_cast<std::size_t>(q)];
                    EXPECT_FALSE(touching) << "specks touch at line " << n << " row " << r;
                }
        }
    }
}

// A noisy sensor flips pixels of every line, the paper lines before the text
// and the lines of a pen standing still included, each pixel on its own: the
// still lines differ from one another, and some flips touch.
TEST(SwipeGenFlips, EveryLineFlipsAtTheRateStillLinesIncluded)
{
    SwipeOptions clean = plain("Flips on paper");
    clean.stalls = {{30, 150}};
    SwipeOptions noisy = clean;
    noisy.flips = 0.01;
    const auto a = swipegen::generate(clean);
    const auto b = swipegen::generate(noisy);
    ASSERT_EQ(a.truth.lines, b.truth.lines);
    const std::size_t lines = a.truth.lines;
    const auto flipped = flippedPixels(a, b);
    std::size_t flips = 0;
    std::size_t leadFlips = 0;
    for (std::size_t n = 0; n < lines; ++n) {
        const auto count = static_cast<std::size_t>(std::count(flipped[n].begin(), flipped[n].end(), true));
        flips += count;
        // The lead lines are paper before the text, and flips must land there too.
        leadFlips += n < static_cast<std::size_t>(clean.leadLines) ? count : 0;
    }
    const double expected = 0.01 * static_cast<double>(lines) * 124;
    EXPECT_GT(static_cast<double>(flips), 0.9 * expected);
    EXPECT_LT(static_cast<double>(flips), 1.1 * expected);
    const double expectedLead = 0.01 * clean.leadLines * 124;
    EXPECT_GT(static_cast<double>(leadFlips), 0.6 * expectedLead);
    EXPECT_LT(static_cast<double>(leadFlips), 1.4 * expectedLead);

    std::size_t touching = 0;
    // Only the next row and the next line are checked, so each touching pair is counted once. At a
    // 1 % rate two neighbours give about 2 %.
    for (std::size_t n = 0; n + 1 < lines; ++n)
        for (std::size_t r = 4; r + 1 < 128; ++r)
            touching += flipped[n][r] && (flipped[n][r + 1] || flipped[n + 1][r]) ? 1 : 0;
    // A flip has a neighbour below or in the next line in about 2 % of cases.
    EXPECT_GT(static_cast<double>(touching), 0.005 * static_cast<double>(flips));

    std::size_t still = 0;
    std::size_t equalToNext = 0;
    for (std::size_t n = 0; n + 1 < lines; ++n) {
        if (b.truth.linesPerPixel[n] != 0)
            continue;
        ++still;
        const auto line = b.usbBytes.begin() + static_cast<std::ptrdiff_t>(16 * n);
        // Two still lines are equal only when neither has flipped. That chance is 0.99^124, about
        // 0.29, squared to about 0.08, so about 12 of 150 lines.
        if (std::equal(line, line + 16, line + 16))
            ++equalToNext;
    }
    EXPECT_EQ(still, 150u);
    // 124 pixels at 1 %: a line equals the next with a chance of about 8 %.
    EXPECT_LT(equalToNext, 30u);
}

// The swing keeps the speed within its amplitude, reaches well into both
// sides of it, and turns from fast to slow about once per knot spacing.
TEST(SwipeGenSpeed, SwingStaysWithinItsAmplitudeAndTurnsAtEveryKnot)
{
    for (Direction d : {Direction::LeftToRight, Direction::RightToLeft}) {
        SCOPED_TRACE(d == Direction::LeftToRight ? "ltr" : "rtl");
        SwipeOptions o = plain("mmmmmmmmmmmmmmmmmmmmmmmm");
        o.direction = d;
        o.linesPerPixel = 2;
        o.speedSwing = 0.5;
        o.swingKnotPixels = 40;
        const auto swipe = swipegen::generate(o);
        const auto& speed = swipe.truth.linesPerPixel;
        // Both extremes start outside the expected range of 1..3, so the first ink line sets them.
        double lowest = 10;
        double highest = 0;
        int turns = 0;
        for (std::size_t n = swipe.truth.firstInkLine; n <= swipe.truth.lastInkLine; ++n) {
            lowest = std::min(lowest, speed[n]);
            highest = std::max(highest, speed[n]);
            // A turn is counted when the speed crosses the base of 2 between neighbouring ink
            // lines.
            turns += n > swipe.truth.firstInkLine && (speed[n] > 2) != (speed[n - 1] > 2) ? 1 : 0;
        }
        // A swing of 0.5 around a base of 2 keeps the speed within 1..3, and it must get within
        // 0.5 of both ends.
        EXPECT_GE(lowest, 1.0);
        EXPECT_LE(highest, 3.0);
        EXPECT_LT(lowest, 1.5);
        EXPECT_GT(highest, 2.5);
        // Expects about one turn per 40-pixel knot spacing across the text's width, within two
        // either way.
        const double knots = swipe.truth.textWidthPx / 40.0;
        EXPECT_GE(turns, knots - 2);
        EXPECT_LE(turns, knots + 2);
    }
}

TEST(SwipeGenDeterminism, SameSeedSameSwipeOtherSeedOtherNoise)
{
    // Each random option on its own draws from the seed: the swing and the
    // flips without the jitter and the noise beside them.
    struct Case {
        const char* name;
        void (*change)(SwipeOptions&);
    };
    const Case cases[] = {
        {"noise and jitter", [](SwipeOptions& o) {
             o.noise = 0.05;
             o.speedJitter = 0.3;
         }},
        {"swing and flips", [](SwipeOptions& o) {
             o.speedSwing = 0.5;
             o.swingKnotPixels = 20;
             o.flips = 0.01;
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SwipeOptions o = plain("Seeded text");
        k.change(o);
        // The same seed must repeat bytes, speeds and truth JSON. Seed 43 must change the bytes
        // and the speeds, in each case on its own.
        o.seed = 42;
        const auto a = swipegen::generate(o);
        const auto b = swipegen::generate(o);
        EXPECT_EQ(a.usbBytes, b.usbBytes);
        EXPECT_EQ(a.truth.linesPerPixel, b.truth.linesPerPixel);
        EXPECT_EQ(swipegen::truthJson(a.truth), swipegen::truthJson(b.truth));
        o.seed = 43;
        const auto c = swipegen::generate(o);
        EXPECT_NE(a.usbBytes, c.usbBytes);
        EXPECT_NE(a.truth.linesPerPixel, c.truth.linesPerPixel);
    }
}

TEST(SwipeGenGeometry, CapitalHeightFollowsTheRequest)
{
    for (const char* font : {swipegen::kDefaultFont, kSerif}) {
        for (int height : {12, 24, 40}) {
            SCOPED_TRACE(testing::Message() << font << " " << height);
            SwipeOptions o = plain("H");
            o.fontPath = font;
            o.charHeightPx = height;
            const auto swipe = swipegen::generate(o);
            EXPECT_NEAR(swipe.truth.capHeightPx, height, 1);
            // "H" alone: its ink in the sensor is the capital's height.
            EXPECT_EQ(swipe.truth.inkBottomRow - swipe.truth.inkTopRow + 1, swipe.truth.capHeightPx);
            // capHeightRows is half of capHeightPx by integer division, for example 25 / 2 = 12.
            EXPECT_EQ(swipe.truth.capHeightRows, swipe.truth.capHeightPx / 2);
            EXPECT_GT(swipe.truth.xHeightPx, height / 2);
            EXPECT_LT(swipe.truth.xHeightPx, height);
        }
    }
}

TEST(SwipeGenGeometry, DriftMovesTheTextAcrossTheRows)
{
    SwipeOptions o = plain("IIIIIIIIIIII");
    // A drift of 12 rows moves the ink about 12 rows down between lines two in from each end of
    // the text, within 2.
    o.driftRows = 12;
    const auto swipe = swipegen::generate(o);
    const auto first = inkRows(swipe.usbBytes, PenType::P0014, swipe.truth.firstInkLine + 2);
    const auto last = inkRows(swipe.usbBytes, PenType::P0014, swipe.truth.lastInkLine - 2);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(last.empty());
    EXPECT_NEAR(last.front() - first.front(), 12, 2);
    EXPECT_NEAR(last.back() - first.back(), 12, 2);
}

TEST(SwipeGenGeometry, OffTheLineTheTextLeavesTheWindowAndIsCut)
{
    for (double rows : {100.0, -100.0}) {
        SCOPED_TRACE(rows);
        SwipeOptions o = plain("IIIIIIIIIIII");
        o.driftRows = rows;
        // A drift of 100 rows is refused. The same amount as offLineRows is accepted, and the ink
        // is cut at the window's edge, row 127 or row 4.
        EXPECT_THROW(swipegen::generate(o), std::invalid_argument) << "a plain drift stays in the window";
        o.driftRows = 0;
        const auto steady = swipegen::generate(o);
        o.offLineRows = rows;
        const auto off = swipegen::generate(o);
        // It starts where the steady swipe starts.
        const std::size_t first = steady.truth.firstInkLine + 2;
        const auto offRows = inkRows(off.usbBytes, PenType::P0014, first);
        const auto steadyRows = inkRows(steady.usbBytes, PenType::P0014, first);
        ASSERT_FALSE(offRows.empty());
        ASSERT_FALSE(steadyRows.empty());
        EXPECT_NEAR(offRows.front(), steadyRows.front(), 1);
        EXPECT_NEAR(offRows.back(), steadyRows.back(), 1);
        // It reaches the edge of the window on its side and is cut there;
        // the status nibble of every line stays as it was.
        const int edge = rows > 0 ? 127 : 4;
        bool atEdge = false;
        for (std::size_t n = 0; n < lineCount(off.usbBytes); ++n) {
            atEdge = atEdge || wireInk(off.usbBytes, PenType::P0014, n, edge);
            for (int r = 0; r < 4; ++r)
                ASSERT_EQ(wireInk(off.usbBytes, PenType::P0014, n, r), wireInk(steady.usbBytes, PenType::P0014, 0, r))
                    << "line " << n;
        }
        EXPECT_TRUE(atEdge);
        // The truth record reports the edge row itself as the ink's limit on that side.
        EXPECT_EQ(rows > 0 ? off.truth.inkBottomRow : off.truth.inkTopRow, edge);
    }
}

TEST(SwipeGenGeometry, SlantShowsTheBottomAheadOfTheTop)
{
    struct Case {
        double slant;
        int sign; // of (first line of the top row) - (first line of the bottom row)
    };
    for (const Case& c : {Case{0, 0}, Case{20, 1}, Case{-20, -1}}) {
        SCOPED_TRACE(c.slant);
        SwipeOptions o = plain("I");
        o.slantDegrees = c.slant;
        const auto swipe = swipegen::generate(o);
        const int top = swipe.truth.inkTopRow;
        const int bottom = swipe.truth.inkBottomRow;
        auto firstLineWithInkAt = [&](int row) {
            for (std::size_t n = 0; n < swipe.truth.lines; ++n)
                if (wireInk(swipe.usbBytes, PenType::P0014, n, row))
                    return static_cast<long>(n);
            return -1L;
        };
        const long d = firstLineWithInkAt(top) - firstLineWithInkAt(bottom);
        // Expected line offset = text height * tan(slant) * lines per pixel. For "I" with 31 rows
        // between top and bottom at 20 degrees: 31 * 0.364 * 3, about 34 lines, within 6.
        const double expected = (bottom - top) * std::tan(c.slant * M_PI / 180) * o.linesPerPixel;
        EXPECT_NEAR(static_cast<double>(d), expected, 2 * o.linesPerPixel);
        // (d > 0) - (d < 0) is the sign of d, checked against the case's sign.
        EXPECT_EQ((d > 0) - (d < 0), c.sign);
    }
}

// A strip of 128 rows whose column x is ink (grey 127) at rows x + 1 and
// 126 - x and in row 2, the rest paper (grey 128).
swipegen::GreyStrip diagonalStrip(int width)
{
    swipegen::GreyStrip strip;
    strip.width = width;
    // Grey is stored row by row: pixel (x, row) sits at row * width + x.
    strip.grey.assign(static_cast<std::size_t>(128 * width), 128);
    for (int x = 0; x < width; ++x) {
        strip.grey[static_cast<std::size_t>((x + 1) * width + x)] = 127;
        strip.grey[static_cast<std::size_t>((126 - x) * width + x)] = 127;
        strip.grey[static_cast<std::size_t>(2 * width + x)] = 0;
    }
    return strip;
}

TEST(SwipeGenStrip, EveryRowIsSeenAsItIsFromRow4On)
{
    // One line per column at speed 1: line lead + x sees column x.
    for (const Direction direction : {Direction::LeftToRight, Direction::RightToLeft}) {
        SwipeOptions o;
        o.text = "";
        o.strip = diagonalStrip(12);
        o.linesPerPixel = 1;
        o.direction = direction;
        const auto swipe = swipegen::generate(o);
        // At one line per pixel each of the 12 columns takes exactly one line between lead and
        // trail.
        ASSERT_EQ(lineCount(swipe.libraryInput), static_cast<std::size_t>(o.leadLines + 12 + o.trailLines));
        for (int x = 0; x < 12; ++x) {
            const bool ltr = direction == Direction::LeftToRight;
            const std::size_t line = static_cast<std::size_t>(o.leadLines + (ltr ? x : 11 - x));
            std::string want(124, '.');
            for (const int row : {x + 1, 126 - x, 2}) {
                // Right to left, rows are half-turned to 127 - row. A mirrored row below 4 falls
                // into the status nibble and is not expected in the column.
                const int sensorRow = ltr ? row : 127 - row;
                if (sensorRow >= 4)
                    want[static_cast<std::size_t>(sensorRow - 4)] = '#';
            }
            EXPECT_EQ(wireColumn(swipe.usbBytes, o.pen, line), want) << "column " << x;
        }
        EXPECT_EQ(swipe.truth.textWidthPx, 12);
    }
}

TEST(SwipeGenStrip, ReadsBinaryPgmOf128RowsOnly)
{
    pltest::TempDir dir;
    auto write = [&dir](const std::string& name, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the path is returned.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    };
    const swipegen::GreyStrip strip = diagonalStrip(5);
    const std::string pixels(strip.grey.begin(), strip.grey.end());
    // A comment line in the header is skipped.
    const auto read = swipegen::readPgmStrip(write("ok.pgm", "P5\n# a comment\n5 128\n255\n" + pixels));
    EXPECT_EQ(read.width, 5);
    EXPECT_EQ(read.grey, strip.grey);

    // An ASCII P2 header, one byte too few, 127 rows, a 16-bit maximum, a negative width and a
    // missing file must each throw std::runtime_error.
    const std::string bad[] = {
        write("ascii.pgm", "P2\n5 128\n255\n0"),
        write("short.pgm", "P5\n5 128\n255\n" + pixels.substr(1)),
        write("rows.pgm", "P5\n5 127\n255\n" + pixels),
        write("deep.pgm", "P5\n5 128\n65535\n" + pixels + pixels),
        write("width.pgm", "P5\n-5 128\n255\n"),
        (dir / "missing.pgm").string(),
    };
    for (const std::string& path : bad) {
        SCOPED_TRACE(path);
        EXPECT_THROW(swipegen::readPgmStrip(path), std::runtime_error);
    }
    SwipeOptions o;
    o.strip = strip;
    // A grey buffer one byte short of 128 * width is refused by generate as std::invalid_argument.
    o.strip->grey.pop_back();
    EXPECT_THROW(swipegen::generate(o), std::invalid_argument);
}

TEST(SwipeGenFiles, WritesTheThreeFiles)
{
    pltest::TempDir dir;
    const auto swipe = swipegen::generate(plain("Files"));
    const auto swipePath = (dir / "a.swipe").string();
    const auto libPath = (dir / "a.lib").string();
    const auto truthPath = (dir / "a.json").string();
    swipegen::writeFiles(swipe, swipePath, libPath, truthPath);
    EXPECT_EQ(pltest::readFile(swipePath), std::string(swipe.usbBytes.begin(), swipe.usbBytes.end()));
    EXPECT_EQ(pltest::readFile(libPath), std::string(swipe.libraryInput.begin(), swipe.libraryInput.end()));
    EXPECT_EQ(pltest::readFile(truthPath), swipegen::truthJson(swipe.truth));
    // Nothing else is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
              3);
    // A missing parent directory is not created; writing there throws std::runtime_error.
    EXPECT_THROW(swipegen::writeFiles(swipe, (dir / "missing" / "b.swipe").string(), "", ""), std::runtime_error);
}

} // namespace
