// Swipes as a hand makes them, on small made-up pictures: the pen standing
// still for a while (in a stroke, between two letters, on a space) and single
// flipped sensor pixels (specks) near a full stop, far from the text, and
// dense enough to fill the region table.
#include "ScanTestUtil.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kTop = 40;    // sensor row of the top of the letters
constexpr int kHeight = 24; // letter height, pixels
constexpr int kLead = 60;   // paper lines before and after the text
constexpr int kSpeed = 2;   // lines per picture column

using Column = std::array<bool, 128>;

// Two words of four letters, each letter an "N" (two stems two pixels wide
// and a diagonal), three pixels between letters, a word space of twenty, and
// a full stop of two by two pixels.
struct Text {
    std::vector<Column> columns;
    int gapAt = 0;   // a column between the second and the third letter
    int spaceAt = 0; // a column in the word space
    int stemAt = 0;  // the second column of the third letter's first stem
    int stopAt = 0;  // the first column of the full stop
};

Text makeText()
{
    Text t;
    auto letter = [&t] {
        for (int k = 0; k < 10; ++k) {
            Column c{};
            if (k < 2 || k > 7) {
                for (int r = 0; r < kHeight; ++r)
                    c[static_cast<size_t>(kTop + r)] = true;
            } else {
                for (int r = 4 * (k - 2); r < 4 * (k - 2) + 4; ++r)
                    c[static_cast<size_t>(kTop + r)] = true;
            }
            t.columns.push_back(c);
        }
    };
    auto paper = [&t](int n) { t.columns.insert(t.columns.end(), static_cast<size_t>(n), Column{}); };
    for (int word = 0; word < 2; ++word) {
        for (int i = 0; i < 4; ++i) {
            if (i > 0) {
                if (word == 0 && i == 2)
                    t.gapAt = static_cast<int>(t.columns.size()) + 1;
                paper(3);
            }
            if (word == 0 && i == 2)
                t.stemAt = static_cast<int>(t.columns.size()) + 1;
            letter();
        }
        if (word == 0) {
            t.spaceAt = static_cast<int>(t.columns.size()) + 10;
            paper(20);
        }
    }
    paper(3);
    t.stopAt = static_cast<int>(t.columns.size());
    for (int k = 0; k < 2; ++k) {
        Column c{};
        c[kTop + kHeight - 2] = c[kTop + kHeight - 1] = true;
        t.columns.push_back(c);
    }
    return t;
}

// 16-byte lines, a set bit is ink: kSpeed lines per column (or, with
// `halfLine`, 2 and 3 lines in turn: 2.5 lines per column), and `still`
// more lines of the column `pauseAt` (none when negative).
std::vector<Column> swipeLines(const Text& t, int pauseAt = -1, int still = 0, bool halfLine = false)
{
    std::vector<Column> lines(kLead, Column{});
    for (int x = 0; x < static_cast<int>(t.columns.size()); ++x) {
        const int n = (halfLine ? 2 + x % 2 : kSpeed) + (x == pauseAt ? still : 0);
        lines.insert(lines.end(), static_cast<size_t>(n), t.columns[static_cast<size_t>(x)]);
    }
    lines.insert(lines.end(), kLead, Column{});
    return lines;
}

std::vector<uint8_t> bytesOf(const std::vector<Column>& lines)
{
    std::vector<uint8_t> bytes(lines.size() * 16, 0);
    for (size_t l = 0; l < lines.size(); ++l)
        for (int p = 0; p < 128; ++p)
            if (lines[l][static_cast<size_t>(p)])
                bytes[l * 16 + static_cast<size_t>(p / 8)] |= static_cast<uint8_t>(1 << (p % 8));
    return bytes;
}

struct Scan {
    std::unique_ptr<ovscan::ScanContext> ctx = scantest::makeContext();
    scantest::ScanResult result;
    bool ok() const { return result.event >= 1 && result.event <= 0xFFFF; }
};

std::unique_ptr<Scan> scan(const std::vector<Column>& lines)
{
    auto s = std::make_unique<Scan>();
    const auto bytes = bytesOf(lines);
    s->result = scantest::runScan(*s->ctx, 1, 0, 0, bytes, 2 * bytes.size());
    return s;
}

TEST(HandSwipes, PauseBecomesNoColumnAndNoGap)
{
    scantest::WorkDir work;
    const Text text = makeText();
    const auto clean = scan(swipeLines(text));
    ASSERT_TRUE(clean->ok()) << std::hex << clean->result.event;
    ASSERT_FALSE(clean->result.image.empty());

    struct Case {
        const char* name;
        int at;
        int lines;
        int moreColumns; // at most this many columns more than without the pause
        bool sameImage;
    };
    const Case cases[] = {
        // The pen stood on a stem: the stem keeps its width.
        {"in a stroke, short", text.stemAt, 60, 0, true},
        {"in a stroke, long", text.stemAt, 2000, 0, true},
        // Between two letters: the gap stays a gap between letters.
        {"between two letters", text.gapAt, 84, 0, false},
        // On the word space: the pause adds no column; the space stays.
        {"on a space", text.spaceAt, 200, 0, false},
        {"on a space, long", text.spaceAt, 2000, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = swipeLines(text, c.at, c.lines);
        const auto paused = scan(lines);
        ASSERT_TRUE(paused->ok()) << std::hex << paused->result.event;
        // raw.bmp still shows the swipe as the pen sent it, pause and all
        // (the scan-quality analyser judges the hand from it).
        EXPECT_EQ(paused->ctx->totalLines(), static_cast<int>(lines.size()) + 1);
        const auto raw = scantest::readBmp(work.tmp() / "raw.bmp");
        ASSERT_TRUE(raw.valid);
        EXPECT_EQ(raw.width, (lines.size() + 1 + 31) / 32 * 32);
        const int extra = paused->ctx->columns() - clean->ctx->columns();
        EXPECT_LE(extra, c.moreColumns);
        if (c.at != text.spaceAt) {
            EXPECT_GE(extra, -2);
        }
        if (c.sameImage) {
            EXPECT_EQ(paused->result.width, clean->result.width);
            EXPECT_EQ(paused->result.image, clean->result.image);
        }
    }
}

TEST(HandSwipes, PauseBetweenLettersAtHalfLineSpeed)
{
    // At 2.5 lines per column the runs of the moving pen are 2, 3 and 5
    // lines (a stem is two equal columns); a blank is measured at their mean.
    scantest::WorkDir work;
    const Text text = makeText();
    const auto clean = scan(swipeLines(text, -1, 0, true));
    ASSERT_TRUE(clean->ok());
    for (const int still : {86, 90, 94}) {
        SCOPED_TRACE(still);
        const auto paused = scan(swipeLines(text, text.gapAt, still, true));
        ASSERT_TRUE(paused->ok()) << std::hex << paused->result.event;
        const int extra = paused->ctx->columns() - clean->ctx->columns();
        EXPECT_LE(extra, 0);
        EXPECT_GE(extra, -3);
    }
}

// Flips one pixel (line, row) of the lines.
void speck(std::vector<Column>& lines, size_t line, int row)
{
    lines.at(line)[static_cast<size_t>(row)] = !lines.at(line)[static_cast<size_t>(row)];
}

size_t lineOfColumn(int x) { return static_cast<size_t>(kLead + kSpeed * x); }

TEST(HandSwipes, SpecksAreClearedAndAFullStopKeepsItsShape)
{
    scantest::WorkDir work;
    const Text text = makeText();
    const auto cleanLines = swipeLines(text);
    const auto clean = scan(cleanLines);
    ASSERT_TRUE(clean->ok()) << std::hex << clean->result.event;

    // Without its full stop the picture differs: the stop is drawn.
    Text noStop = text;
    noStop.columns[static_cast<size_t>(text.stopAt)] = noStop.columns[static_cast<size_t>(text.stopAt) + 1] = Column{};
    const auto withoutStop = scan(swipeLines(noStop));
    ASSERT_TRUE(withoutStop->ok());
    EXPECT_NE(withoutStop->result.image, clean->result.image);

    struct Case {
        const char* name;
        size_t line;
        int row;
    };
    const int stopRow = kTop + kHeight - 2;
    const Case cases[] = {
        {"ink speck two pixels above the full stop", lineOfColumn(text.stopAt), stopRow - 2},
        {"ink speck just after the full stop", lineOfColumn(text.stopAt + 3), stopRow + 1},
        {"ink speck far from the text", lineOfColumn(text.spaceAt), 100},
        {"ink speck in the lead paper", 20, 64},
        {"paper speck inside a stem", lineOfColumn(text.stemAt), kTop + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto lines = cleanLines;
        speck(lines, c.line, c.row);
        const auto specked = scan(lines);
        ASSERT_TRUE(specked->ok()) << std::hex << specked->result.event;
        EXPECT_EQ(specked->ctx->regionCount(), clean->ctx->regionCount());
        EXPECT_EQ(specked->ctx->strokeCount(), clean->ctx->strokeCount());
        EXPECT_EQ(specked->result.image, clean->result.image);
        // The buffer holds the cleaned line.
        const uint8_t byte = specked->ctx->input()[c.line * 16 + static_cast<size_t>(c.row / 8)];
        EXPECT_EQ((byte >> (c.row % 8)) & 1, cleanLines[c.line][static_cast<size_t>(c.row)] ? 1 : 0);
    }
}

TEST(HandSwipes, SpecksOnTheInkOfAPauseDoNotHideIt)
{
    // A speck that touches the ink is not lone and stays; a standing pen
    // shows it in one line, and then its picture again.
    scantest::WorkDir work;
    const Text text = makeText();
    const auto clean = scan(swipeLines(text));
    ASSERT_TRUE(clean->ok());

    struct Case {
        const char* name;
        int at;
        int row; // the speck's row, touching the ink
    };
    const Case cases[] = {
        {"on a stem", text.stemAt, kTop - 1},
        {"on the diagonal", text.stemAt + 3, kTop + 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto lines = swipeLines(text, c.at, 400);
        // Every 15th line of the pause, and two lines in a row once.
        const size_t first = lineOfColumn(c.at);
        for (size_t l = first + 10; l < first + 390; l += 15)
            speck(lines, l, c.row);
        speck(lines, first + 206, kTop + kHeight);
        const auto paused = scan(lines);
        ASSERT_TRUE(paused->ok()) << std::hex << paused->result.event;
        EXPECT_LE(paused->ctx->columns(), clean->ctx->columns());
        EXPECT_GE(paused->ctx->columns(), clean->ctx->columns() - 2);
        for (size_t l = first + 20; l < first + 380; ++l)
            EXPECT_EQ(paused->ctx->keptLine(static_cast<int>(l)), -1) << l;
    }
}

TEST(HandSwipes, SpecksOnMovingInkDoNotSpeedThePenUp)
{
    // A speck above the ink in the second line of every other column makes
    // that column two runs of one line: the speck's line is no sign of a
    // faster pen, and the pause on the space keeps the space.
    scantest::WorkDir work;
    const Text text = makeText();
    auto speckle = [&text](std::vector<Column> lines, int pauseAt, int still) {
        for (int x = 0; x < static_cast<int>(text.columns.size()); x += 2) {
            const Column& c = text.columns[static_cast<size_t>(x)];
            int top = 0;
            while (top < 128 && !c[static_cast<size_t>(top)])
                ++top;
            if (top == 128)
                continue;
            const size_t line = lineOfColumn(x) + 1 + (pauseAt >= 0 && x > pauseAt ? static_cast<size_t>(still) : 0);
            speck(lines, line, top - 1);
        }
        return lines;
    };
    const auto lines = swipeLines(text, text.spaceAt, 200);
    const auto paused = scan(lines);
    ASSERT_TRUE(paused->ok());
    const auto specked = scan(speckle(lines, text.spaceAt, 200));
    ASSERT_TRUE(specked->ok()) << std::hex << specked->result.event;
    // The space keeps as many columns as without the specks.
    EXPECT_LE(std::abs(specked->ctx->columns() - paused->ctx->columns()), 1)
        << specked->ctx->columns() << " " << paused->ctx->columns();
}

TEST(HandSwipes, DenseSpecksNoLongerFillTheRegionTable)
{
    scantest::WorkDir work;
    const Text text = makeText();
    const auto cleanLines = swipeLines(text);
    const auto clean = scan(cleanLines);
    ASSERT_TRUE(clean->ok());

    // About one pixel in 80 flipped, on a grid no two of whose points touch:
    // more lone specks on the paper than the region table holds.
    auto lines = cleanLines;
    int specks = 0;
    for (size_t l = 0; l < lines.size(); l += 2) {
        for (int r = 8 + static_cast<int>(l % 7); r < 120; r += 30) {
            speck(lines, l, r);
            ++specks;
        }
    }
    ASSERT_GT(specks, 500);
    const auto specked = scan(lines);
    ASSERT_TRUE(specked->ok()) << std::hex << specked->result.event;
    EXPECT_EQ(specked->ctx->regionCount(), clean->ctx->regionCount());
    // Specks that touch a letter are part of it; the picture keeps its size.
    EXPECT_EQ(specked->result.width, clean->result.width);
    EXPECT_EQ(specked->result.height, clean->result.height);
}

} // namespace
