// The pause pass at small and at large print, on made-up swipes of words of
// "N"-like letters: the word spaces of justified print and of large print
// are no pauses and keep every line, while a pen standing on paper or on a
// stroke is still cut out at either size.
#include "ScanTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kTop = 30;  // sensor row of the top of the letters
constexpr int kLead = 60; // paper lines before and after the text

using Column = std::array<bool, 128>;

struct Print {
    const char* name;
    int height; // letter height, pixels
    int stem;   // stem width
    int width;  // letter width
    int gap;    // between two letters of a word
};

constexpr Print kSmall{"small print", 24, 2, 10, 3};
constexpr Print kLarge{"large print", 60, 6, 30, 6};
// Monospaced print: every letter in a cell of one width, so that the gaps
// between letters are wide and a word space is a whole cell.
constexpr Print kMono{"monospaced print", 24, 2, 10, 8};
constexpr Print kMonoLarge{"large monospaced print", 40, 4, 16, 14};

struct Line {
    std::vector<Column> columns;
    std::vector<int> spaceAt; // the middle column of each word space
    int gapAt = 0;            // a column between the first two letters
    int stemAt = 0;           // a column of the second letter's first stem
};

void letter(const Print& p, std::vector<Column>& columns)
{
    const int thick = std::max(3, p.height / 6);
    for (int k = 0; k < p.width; ++k) {
        Column c{};
        if (k < p.stem || k >= p.width - p.stem) {
            for (int r = 0; r < p.height; ++r)
                c[static_cast<size_t>(kTop + r)] = true;
        } else {
            const int from = (k - p.stem) * (p.height - thick) / (p.width - 2 * p.stem - 1);
            for (int r = from; r < from + thick; ++r)
                c[static_cast<size_t>(kTop + r)] = true;
        }
        columns.push_back(c);
    }
}

// Words of three letters with the word spaces `spaces` (columns) between.
Line makeLine(const Print& p, const std::vector<int>& spaces)
{
    Line line;
    auto paper = [&line](int n) { line.columns.insert(line.columns.end(), static_cast<size_t>(n), Column{}); };
    for (size_t word = 0; word <= spaces.size(); ++word) {
        for (int i = 0; i < 3; ++i) {
            if (i > 0) {
                if (word == 0 && i == 1)
                    line.gapAt = static_cast<int>(line.columns.size()) + p.gap / 2;
                paper(p.gap);
            }
            if (word == 0 && i == 1)
                line.stemAt = static_cast<int>(line.columns.size()) + p.stem / 2;
            letter(p, line.columns);
        }
        if (word < spaces.size()) {
            line.spaceAt.push_back(static_cast<int>(line.columns.size()) + spaces[word] / 2);
            paper(spaces[word]);
        }
    }
    return line;
}

// 16-byte lines at `speed` lines per column, and `still` more lines of the
// column `pauseAt` (none when negative).
// The 16-byte lines of the sensor lines `lines`, with kLead paper lines
// before and after them.
std::vector<uint8_t> bytesOf(const std::vector<Column>& columns)
{
    std::vector<Column> lines(kLead, Column{});
    lines.insert(lines.end(), columns.begin(), columns.end());
    lines.insert(lines.end(), kLead, Column{});
    std::vector<uint8_t> bytes(lines.size() * 16, 0);
    for (size_t l = 0; l < lines.size(); ++l)
        for (int p = 0; p < 128; ++p)
            if (lines[l][static_cast<size_t>(p)])
                bytes[l * 16 + static_cast<size_t>(p / 8)] |= static_cast<uint8_t>(1 << (p % 8));
    return bytes;
}

std::vector<uint8_t> swipeBytes(const Line& line, int speed, int pauseAt = -1, int still = 0)
{
    std::vector<Column> lines;
    for (int x = 0; x < static_cast<int>(line.columns.size()); ++x)
        lines.insert(lines.end(), static_cast<size_t>(speed + (x == pauseAt ? still : 0)),
                     line.columns[static_cast<size_t>(x)]);
    return bytesOf(lines);
}

// The swipe as a worn sensor sends it: every pixel of every line (paper
// before and after the text and the lines of a pause included) flipped with
// the probability `rate`, independently of its neighbours.
std::vector<uint8_t> withNoise(std::vector<uint8_t> bytes, double rate, uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::bernoulli_distribution flip(rate);
    for (size_t l = 0; l < bytes.size() / 16; ++l)
        for (int p = 4; p < 124; ++p)
            if (flip(random))
                bytes[l * 16 + static_cast<size_t>(p / 8)] ^= static_cast<uint8_t>(1 << (p % 8));
    return bytes;
}

struct Scan {
    std::unique_ptr<ovscan::ScanContext> ctx = scantest::makeContext();
    scantest::ScanResult result;
    int lines = 0;
    bool ok() const { return result.event >= 1 && result.event <= 0xFFFF; }
    // Whether no line of the swipe was taken for a pause.
    bool uncut() const { return ctx->keptLine(lines - 1) == lines - 1; }
};

std::unique_ptr<Scan> scan(const std::vector<uint8_t>& bytes)
{
    auto s = std::make_unique<Scan>();
    s->lines = static_cast<int>(bytes.size() / 16);
    s->result = scantest::runScan(*s->ctx, 1, 0, 0, bytes, 2 * bytes.size());
    return s;
}

// The swipe the other way round: the pen turned by half a turn, its lines
// in the opposite order and each upside down; scanned as turned.
std::unique_ptr<Scan> scanTurned(const std::vector<uint8_t>& bytes)
{
    const size_t count = bytes.size() / 16;
    std::vector<uint8_t> turned(bytes.size(), 0);
    for (size_t l = 0; l < count; ++l)
        for (int p = 0; p < 128; ++p)
            if ((bytes[l * 16 + static_cast<size_t>(p / 8)] >> (p % 8)) & 1) {
                const int q = 127 - p;
                turned[(count - 1 - l) * 16 + static_cast<size_t>(q / 8)] |= static_cast<uint8_t>(1 << (q % 8));
            }
    auto s = std::make_unique<Scan>();
    s->lines = static_cast<int>(count);
    s->result = scantest::runScan(*s->ctx, 1 | 8, 0, 0, turned, 2 * turned.size());
    return s;
}

TEST(PausesAtEverySize, WordSpacesOfRealPrintAreNoPauses)
{
    scantest::WorkDir work;
    struct Case {
        const char* name;
        Print print;
        std::vector<int> spaces;
        int speed;
    };
    const Case cases[] = {
        // A loose line of justified print: every space alike and wider than
        // ordinary spaces, one a sentence space wider still.
        {"justified, small print", kSmall, {32, 32, 32, 32}, 2},
        {"justified, sentence space", kSmall, {30, 30, 42, 30}, 2},
        // Ordinary spaces of large print are wider than those of small.
        {"large print", kLarge, {40, 40, 40}, 2},
        {"large print, slow pen", kLarge, {36, 44, 40}, 3},
        {"large print, sentence space", kLarge, {40, 60, 40}, 2},
        // A word space of a monospaced face is a whole cell (here a third
        // wider than the 28 columns that make a pause at this height, and
        // wider still after a full stop), while its gaps between letters
        // are as wide as a word space of proportional print: the swipe's
        // word space used to be taken from all these blanks, a gap between
        // letters, and every word space was cut down to it.
        {"monospaced, small print", kMono, {34, 34, 34, 34}, 3},
        {"monospaced, a space after a full stop", kMono, {34, 48, 34, 34}, 3},
        {"monospaced, two words", kMono, {36}, 2},
        {"monospaced, large print", kMonoLarge, {64, 64, 64}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = scan(swipeBytes(makeLine(c.print, c.spaces), c.speed));
        ASSERT_TRUE(s->ok()) << std::hex << s->result.event;
        EXPECT_TRUE(s->uncut());
    }
}

std::vector<int> blankRuns(const std::vector<uint8_t>& image, int width);

// The blanks of a line image far wider than its narrowest one (the gaps
// between letters): its word spaces.
size_t wordSpaces(const std::vector<uint8_t>& image, int width)
{
    const std::vector<int> runs = blankRuns(image, width);
    if (runs.empty())
        return 0;
    const int gap = *std::min_element(runs.begin(), runs.end());
    return static_cast<size_t>(std::count_if(runs.begin(), runs.end(), [gap](int run) { return run > 3 * gap; }));
}

TEST(PausesAtEverySize, APenStandingOnMonospacedPrintIsStillCutOut)
{
    // The pause on a stroke keeps the stroke; the pause on a space is cut
    // to a blank no wider than the space.
    scantest::WorkDir work;
    constexpr int kSpeed = 3;
    const Line line = makeLine(kMono, {34, 34, 34});
    const auto clean = scan(swipeBytes(line, kSpeed));
    ASSERT_TRUE(clean->ok());
    for (const bool onStem : {true, false}) {
        SCOPED_TRACE(onStem ? "on a stroke" : "on a space");
        constexpr int kStill = 600;
        const int at = onStem ? line.stemAt : line.spaceAt[1];
        const auto paused = scan(swipeBytes(line, kSpeed, at, kStill));
        ASSERT_TRUE(paused->ok()) << std::hex << paused->result.event;
        const int first = kLead + kSpeed * at;
        int cut = 0;
        for (int l = first; l < first + kStill; ++l)
            cut += paused->ctx->keptLine(l) == -1 ? 1 : 0;
        EXPECT_GE(cut, kStill - 2 * kSpeed * kMono.width);
        EXPECT_LE(paused->ctx->columns(), clean->ctx->columns() + 2);
        if (onStem) {
            EXPECT_EQ(paused->result.image, clean->result.image);
        } else {
            // The space the pen stood on is still a word space: a gap
            // between two letters of this face is as wide as a word space
            // of proportional print, and keeping the line's middle blank
            // (such a gap) joined the two words.
            EXPECT_EQ(wordSpaces(paused->result.image, paused->result.width), 3u);
        }
    }
}

// The widths of the runs of blank columns between ink in a line image
// `width` pixels wide, left to right.
std::vector<int> blankRuns(const std::vector<uint8_t>& image, int width)
{
    const int rowBytes = width / 8;
    const int rows = rowBytes > 0 ? static_cast<int>(image.size()) / rowBytes : 0;
    std::vector<int> runs;
    int run = -1; // no ink seen yet
    for (int x = 0; x < width; ++x) {
        bool ink = false;
        for (int y = 0; y < rows && !ink; ++y)
            ink = (image[static_cast<size_t>(y * rowBytes + x / 8)] >> (7 - x % 8)) & 1;
        if (!ink && run >= 0) {
            ++run;
        } else if (ink) {
            if (run > 0)
                runs.push_back(run);
            run = 0;
        }
    }
    return runs;
}

TEST(PausesAtEverySize, AWordSpaceBeforeAOneLetterWordOfAJustifiedLineKeepsItsWidth)
{
    // A loose justified line: "abc a abc abc", the one-letter word starting
    // with a hairline that climbs for eight columns to its stem (the entry
    // stroke of a roman "a"). The stall counter does not see a hairline
    // move (it changes less than a cell), so it counted the word space and
    // the hairline as one still picture, a stall that squeezed the space.
    scantest::WorkDir work;
    constexpr int kSpace = 26;
    constexpr int kHairline = 8;
    Line line = makeLine(kSmall, {});
    line.columns.insert(line.columns.end(), kSpace, Column{});
    for (int k = 0; k < kHairline; ++k) {
        Column c{};
        c[static_cast<size_t>(kTop + kSmall.height - 2 - k)] = true;
        line.columns.push_back(c);
    }
    letter(kSmall, line.columns);
    const Line tail = makeLine(kSmall, {kSpace});
    line.columns.insert(line.columns.end(), kSpace, Column{});
    line.columns.insert(line.columns.end(), tail.columns.begin(), tail.columns.end());
    for (const int speed : {3, 4}) {
        SCOPED_TRACE(speed);
        const auto s = scan(swipeBytes(line, speed));
        ASSERT_TRUE(s->ok()) << std::hex << s->result.event;
        // The line image is drawn at its own scale: the word spaces are the
        // blanks far wider than the gaps between letters, and alike.
        const std::vector<int> runs = blankRuns(s->result.image, s->result.width);
        ASSERT_FALSE(runs.empty());
        const int gap = *std::min_element(runs.begin(), runs.end());
        std::vector<int> spaces;
        for (const int run : runs)
            if (run > 3 * gap)
                spaces.push_back(run);
        ASSERT_EQ(spaces.size(), 3u) << testing::PrintToString(runs);
        const auto [narrowest, widest] = std::minmax_element(spaces.begin(), spaces.end());
        EXPECT_GE(*narrowest * 5, *widest * 4) << testing::PrintToString(runs);
    }
}

TEST(PausesAtEverySize, BarsOfLargeLettersAreNoPauses)
{
    // An "F" of large print: a stem and two bars, the columns that see both
    // bars alike for longer than the bars of small letters.
    scantest::WorkDir work;
    Line line = makeLine(kLarge, {40});
    for (int k = 0; k < 36; ++k) {
        Column c{};
        for (int r = 0; r < kLarge.height; ++r)
            c[static_cast<size_t>(kTop + r)] = k < kLarge.stem || (k < 30 && (r < 6 || (r >= 27 && r < 33)))
                                               || r < 6;
        line.columns.push_back(c);
    }
    const Line tail = makeLine(kLarge, {});
    line.columns.insert(line.columns.end(), static_cast<size_t>(kLarge.gap), Column{});
    line.columns.insert(line.columns.end(), tail.columns.begin(), tail.columns.end());
    const auto s = scan(swipeBytes(line, 2));
    ASSERT_TRUE(s->ok()) << std::hex << s->result.event;
    EXPECT_TRUE(s->uncut());
}

TEST(PausesAtEverySize, FeetOfLargeLettersAreNoPauses)
{
    // An "L" of large print between two words: its foot alone is seen for
    // more than three quarters of the letter height (the foot of a real "L"
    // reaches two thirds of the x-height, and the height read from the lines
    // of real print is a little less than that). It is a part of the letter
    // and keeps every line; a pen standing on it is still cut out.
    scantest::WorkDir work;
    constexpr int kFoot = 48;
    Line line = makeLine(kLarge, {40});
    line.columns.insert(line.columns.end(), static_cast<size_t>(kLarge.gap), Column{});
    const int footAt = static_cast<int>(line.columns.size()) + kLarge.stem + kFoot / 2;
    for (int k = 0; k < kLarge.stem + kFoot; ++k) {
        Column c{};
        for (int r = k < kLarge.stem ? 0 : kLarge.height - 6; r < kLarge.height; ++r)
            c[static_cast<size_t>(kTop + r)] = true;
        line.columns.push_back(c);
    }
    const Line tail = makeLine(kLarge, {});
    line.columns.insert(line.columns.end(), static_cast<size_t>(kLarge.gap), Column{});
    line.columns.insert(line.columns.end(), tail.columns.begin(), tail.columns.end());
    for (const int speed : {2, 3}) {
        SCOPED_TRACE(speed);
        const auto s = scan(swipeBytes(line, speed));
        ASSERT_TRUE(s->ok()) << std::hex << s->result.event;
        EXPECT_TRUE(s->uncut());

        constexpr int kStill = 400;
        const auto paused = scan(swipeBytes(line, speed, footAt, kStill));
        ASSERT_TRUE(paused->ok()) << std::hex << paused->result.event;
        const int first = kLead + speed * footAt;
        int cut = 0;
        for (int l = first; l < first + kStill; ++l)
            cut += paused->ctx->keptLine(l) == -1 ? 1 : 0;
        EXPECT_GE(cut, kStill - speed * kFoot);
    }
}

TEST(PausesAtEverySize, APenStandingIsStillCutOut)
{
    // On a worn sensor a few pixels of every line flip, the still lines'
    // too, so that no two lines of a pause are equal; most flipped pixels
    // are lone specks and are cleared, but those on the edge of the ink and
    // those that touch each other are not. The pen still stood: the pause
    // is cut as on a clean sensor, and the line image is about as wide (the
    // noise moves the strokes' measures a little).
    scantest::WorkDir work;
    struct Case {
        const char* name;
        Print print;
        std::vector<int> spaces;
        bool onStem; // else on the first word space
        int still;
        int speed;
        double noise; // rate of flipped pixels
    };
    const Case cases[] = {
        {"small print, on a stroke", kSmall, {14, 14}, true, 400, 2, 0},
        {"small print, on a space", kSmall, {14, 14}, false, 400, 2, 0},
        {"small justified print, on a space", kSmall, {32, 32}, false, 2000, 2, 0},
        {"large print, on a stroke", kLarge, {40, 40}, true, 400, 2, 0},
        {"large print, on a space", kLarge, {40, 40}, false, 400, 2, 0},
        {"large print, on a space, long", kLarge, {40, 40}, false, 2000, 2, 0},
        {"worn sensor, small print, on a stroke", kSmall, {14, 14}, true, 200, 2, 0.01},
        {"worn sensor, small print, on a space", kSmall, {14, 14}, false, 200, 2, 0.01},
        {"worn sensor, large print, on a stroke", kLarge, {40, 40}, true, 300, 3, 0.01},
        {"worn sensor, monospaced print, on a space", kMono, {34, 34, 34}, false, 300, 3, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Line line = makeLine(c.print, c.spaces);
        const auto clean = scan(swipeBytes(line, c.speed));
        ASSERT_TRUE(clean->ok());
        const int at = c.onStem ? line.stemAt : line.spaceAt[0];
        const auto paused = scan(withNoise(swipeBytes(line, c.speed, at, c.still), c.noise, 7));
        ASSERT_TRUE(paused->ok()) << std::hex << paused->result.event;
        // Nearly all of the pause is cut; the space or the stem keeps its
        // width.
        const int first = kLead + c.speed * at;
        int cut = 0;
        for (int l = first; l < first + c.still; ++l)
            cut += paused->ctx->keptLine(l) == -1 ? 1 : 0;
        EXPECT_GE(cut, c.still - 2 * c.speed * c.print.width);
        EXPECT_NEAR(paused->ctx->columns(), clean->ctx->columns(), c.noise > 0 ? clean->ctx->columns() / 10 : 2);
        if (c.onStem && c.noise == 0) {
            EXPECT_EQ(paused->result.image, clean->result.image);
        }
    }
}

// 16-byte lines of a pen whose speed swings between `slow` and `fast` lines
// per column over `period` columns, standing still for `still` more lines
// at the columns `pauses`.
std::vector<uint8_t> unevenBytes(const Line& line, double fast, double slow, int period,
                                 const std::vector<int>& pauses, int still)
{
    std::vector<Column> lines;
    double due = 0;
    for (int x = 0; x < static_cast<int>(line.columns.size()); ++x) {
        due += (fast + slow) / 2 + (slow - fast) / 2 * std::sin(2 * M_PI * x / period);
        const int n = static_cast<int>(due);
        due -= n;
        const bool paused = std::find(pauses.begin(), pauses.end(), x) != pauses.end();
        lines.insert(lines.end(), static_cast<size_t>(n + (paused ? still : 0)), line.columns[static_cast<size_t>(x)]);
    }
    return bytesOf(lines);
}

TEST(PausesAtEverySize, AnUnevenPenOnMonospacedPrintKeepsItsGapsAndWordSpaces)
{
    // A pen whose speed swings by half either way over a few words (from
    // 1.5 to 4.5 lines per column and back in 120 columns, some 360 lines), on
    // monospaced print and on a light monospaced face (stems of a pixel),
    // both ways, standing still on a stroke or on a word space now and
    // then: the gaps between letters stay far narrower than the word
    // spaces, and every word space stays.
    scantest::WorkDir work;
    constexpr Print kLightMono{"light monospaced print", 24, 1, 10, 8};
    struct Case {
        const char* name;
        Print print;
        bool turned;
        int period; // columns of a swing
        bool onStem;
        std::vector<int> pausedSpaces;
    };
    const Case cases[] = {
        {"swinging", kMono, false, 120, false, {}},
        {"standing on a stroke", kMono, false, 120, true, {}},
        {"standing on a space", kMono, false, 120, false, {2}},
        {"standing on a stroke and a space", kMono, false, 120, true, {3}},
        {"light face, right to left", kLightMono, true, 200, false, {}},
        {"light face, standing on a space", kLightMono, false, 200, false, {1}},
        {"light face, right to left, standing on a space", kLightMono, true, 200, false, {1}},
    };
    constexpr int kSpaces = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Line line = makeLine(c.print, std::vector<int>(kSpaces, 34));
        std::vector<int> pauses;
        if (c.onStem)
            pauses.push_back(line.stemAt);
        for (const int k : c.pausedSpaces)
            pauses.push_back(line.spaceAt[static_cast<size_t>(k)]);
        const std::vector<uint8_t> bytes = unevenBytes(line, 1.5, 4.5, c.period, pauses, 150);
        const auto s = c.turned ? scanTurned(bytes) : scan(bytes);
        ASSERT_TRUE(s->ok()) << std::hex << s->result.event;
        EXPECT_EQ(wordSpaces(s->result.image, s->result.width), static_cast<size_t>(kSpaces))
            << testing::PrintToString(blankRuns(s->result.image, s->result.width));
    }
}

TEST(PausesAtEverySize, APauseBetweenTwoLettersOfSmallPrintKeepsALetterGap)
{
    // What is left without the shortest pause is narrower than a word space.
    scantest::WorkDir work;
    const Line line = makeLine(kSmall, {14, 14});
    const auto clean = scan(swipeBytes(line, 2));
    ASSERT_TRUE(clean->ok());
    const auto paused = scan(swipeBytes(line, 2, line.gapAt, 70));
    ASSERT_TRUE(paused->ok()) << std::hex << paused->result.event;
    EXPECT_FALSE(paused->uncut());
    EXPECT_LE(paused->ctx->columns(), clean->ctx->columns());
    EXPECT_GE(paused->ctx->columns(), clean->ctx->columns() - 3);
}

} // namespace
