// Letters with feet or tails below the baseline keep the size of their
// neighbours in the line image: short lines set without hinting (as page
// renderers set them, so that a serif face keeps its thin strokes beside its
// heavy ones), swiped at steady speeds both ways.
#include "ScanTestUtil.h"
#include "swipegen/SwipeGen.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char kDejaVuSerif[] = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const char kLiberationSerif[] = "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf";

struct Letter {
    int left = 0, right = -1; // ink columns in the strip
};

struct SetLine {
    swipegen::GreyStrip strip;
    std::vector<Letter> letters;
};

// The letters set on one baseline with their advances, unhinted and
// anti-aliased, scaled to an x-height of `xHeight` pixels; the baseline lies
// on sensor row 78, 20 paper columns either side.
SetLine setLine(const char* fontPath, const std::u32string& text, int xHeight)
{
    SetLine line;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return line;
    if (FT_New_Face(library, fontPath, 0, &face) == 0
        && FT_Load_Char(face, 'x', FT_LOAD_NO_SCALE) == 0) {
        const double size = xHeight * static_cast<double>(face->units_per_EM)
            / static_cast<double>(face->glyph->metrics.height);
        FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(size * 64)), 72, 72);
        struct Glyph {
            int left, top, width, rows;
            std::vector<uint8_t> coverage;
        };
        std::vector<Glyph> glyphs;
        long pen = 20 * 64;
        for (char32_t cp : text) {
            if (FT_Load_Char(face, cp, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0)
                break;
            const FT_GlyphSlot slot = face->glyph;
            Glyph g { static_cast<int>(pen / 64) + slot->bitmap_left, 78 - slot->bitmap_top,
                static_cast<int>(slot->bitmap.width), static_cast<int>(slot->bitmap.rows), {} };
            for (int y = 0; y < g.rows; ++y)
                for (int x = 0; x < g.width; ++x)
                    g.coverage.push_back(slot->bitmap.buffer[y * slot->bitmap.pitch + x]);
            glyphs.push_back(std::move(g));
            pen += slot->advance.x;
        }
        line.strip.width = static_cast<int>(pen / 64) + 20;
        line.strip.grey.assign(
            static_cast<size_t>(swipegen::kSensorRows) * static_cast<size_t>(line.strip.width),
            255);
        for (const Glyph& g : glyphs) {
            Letter box { 1 << 20, -1 };
            for (int y = 0; y < g.rows; ++y)
                for (int x = 0; x < g.width; ++x) {
                    const int c = g.coverage[static_cast<size_t>(y * g.width + x)];
                    const int sx = g.left + x;
                    const int sy = g.top + y;
                    if (c == 0 || sx < 0 || sx >= line.strip.width || sy < 4
                        || sy >= swipegen::kSensorRows)
                        continue;
                    uint8_t& grey
                        = line.strip.grey[static_cast<size_t>(sy * line.strip.width + sx)];
                    grey = static_cast<uint8_t>(std::min(255 - c, static_cast<int>(grey)));
                    if (255 - c < line.strip.threshold) {
                        box.left = std::min(box.left, sx);
                        box.right = std::max(box.right, sx);
                    }
                }
            line.letters.push_back(box);
        }
    }
    if (face != nullptr)
        FT_Done_Face(face);
    FT_Done_FreeType(library);
    return line;
}

// Whether strip column x is one of a letter's ink columns that no other
// letter's ink reaches.
bool ownColumn(const SetLine& line, size_t letter, int x)
{
    for (size_t k = 0; k < line.letters.size(); ++k)
        if (k != letter && x >= line.letters[k].left && x <= line.letters[k].right)
            return false;
    return x >= line.letters[letter].left && x <= line.letters[letter].right;
}

// The rows the strip's ink covers in a letter's own columns.
int setHeight(const SetLine& line, size_t letter)
{
    int top = swipegen::kSensorRows;
    int bottom = -1;
    for (int x = 0; x < line.strip.width; ++x) {
        if (!ownColumn(line, letter, x))
            continue;
        for (int y = 0; y < swipegen::kSensorRows; ++y)
            if (line.strip.grey[static_cast<size_t>(y * line.strip.width + x)]
                < line.strip.threshold) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    return bottom - top + 1;
}

struct Drawn {
    double columnsPerPixel = 0; // image columns per pixel of the letter's ink box
    int height = 0; // rows its ink covers in the image columns of its own columns
};

// Where the line image drew each letter: the columns kept while the pen
// crossed its ink box, and the rows its ink covers there.
std::vector<Drawn> drawnLetters(const SetLine& line, const swipegen::Swipe& swipe,
    const ovscan::ScanContext& ctx, const scantest::ScanResult& scan, bool turned)
{
    const int rowBytes = scan.width / 8;
    // The image as drawn left to right: a turned one is the exact rotation.
    auto ink = [&](int x, int y) {
        if (turned) {
            x = scan.width - 1 - x;
            y = scan.height - 1 - y;
        }
        return (scan.image[static_cast<size_t>(y * rowBytes + x / 8)] >> (7 - x % 8)) & 1;
    };
    std::vector<Drawn> drawn;
    for (size_t k = 0; k < line.letters.size(); ++k) {
        const Letter& letter = line.letters[k];
        int columns = 0;
        int top = scan.height;
        int bottom = -1;
        for (size_t l = 0; l < swipe.truth.penX.size(); ++l) {
            const int kept = ctx.keptLine(static_cast<int>(l));
            if (kept < 0 || ctx.columnValue(kept) <= 0 || kept < ctx.firstLine()
                || kept > ctx.lastLine())
                continue;
            // Strip columns are text columns.
            const int x = static_cast<int>(std::floor(swipe.truth.penX[l]));
            if (x < letter.left || x > letter.right)
                continue;
            ++columns;
            if (!ownColumn(line, k, x))
                continue;
            const int column = 16 + ctx.columnValue(kept) - 1;
            for (int y = 0; y < scan.height; ++y)
                if (ink(column, y)) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        }
        drawn.push_back(
            { static_cast<double>(columns) / (letter.right - letter.left + 1), bottom - top + 1 });
    }
    return drawn;
}

std::u32string codePoints(const char* utf8)
{
    std::u32string text;
    for (size_t i = 0; utf8[i] != 0;) {
        const auto lead = static_cast<uint8_t>(utf8[i]);
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : 2;
        char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
            cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + static_cast<size_t>(k)]) & 0x3F);
        text.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return text;
}

TEST(LetterSize, LettersWithFeetBelowTheBaselineKeepTheSizeOfTheirNeighbours)
{
    struct Case {
        const char* word;
        size_t letter; // the letter with feet or a tail; two letters either side
    };
    const Case cases[] = {
        { "будет", 2 },
        { "Каждое", 3 },
        { "отцом", 2 },
        { "площадь", 3 },
        { "κουζίνα", 3 },
        { "ταξίδι", 2 },
    };
    for (const Case& c : cases) {
        const std::u32string text = codePoints(c.word);
        for (const char* font : { kDejaVuSerif, kLiberationSerif }) {
            for (int xHeight : { 20, 24, 32, 40 }) {
                const SetLine line = setLine(font, text, xHeight);
                ASSERT_EQ(line.letters.size(), text.size()) << font;
                for (bool turned : { false, true }) {
                    for (double speed : { 2.0, 3.0, 4.0, 5.0 }) {
                        SCOPED_TRACE(testing::Message()
                            << c.word << " in " << std::filesystem::path(font).stem()
                            << ", x-height " << xHeight
                            << (turned ? ", right to left" : ", left to right") << " at " << speed
                            << " lines per pixel");
                        scantest::WorkDir work;
                        swipegen::SwipeOptions o;
                        o.text = c.word;
                        o.strip = line.strip;
                        o.speedProfile = { speed };
                        o.direction = turned ? swipegen::Direction::RightToLeft
                                             : swipegen::Direction::LeftToRight;
                        const swipegen::Swipe swipe = swipegen::generate(o);
                        auto ctx = scantest::makeContext();
                        const auto scan = scantest::runScan(*ctx, turned ? 13 : 5, 14, 0,
                            swipe.libraryInput, 2 * swipe.libraryInput.size(), 0, 1);
                        ASSERT_EQ(scan.event & 0xFFFF0000, 0) << std::hex << scan.event;
                        ASSERT_EQ(ctx->slant(), 0);
                        const std::vector<Drawn> drawn
                            = drawnLetters(line, swipe, *ctx, scan, turned);

                        // Against the two letters either side of it, which
                        // the plan of a steady swipe draws alike.
                        double around = 0;
                        for (size_t k : { c.letter - 2, c.letter - 1, c.letter + 1, c.letter + 2 })
                            around += drawn[k].columnsPerPixel / 4;
                        const double width = drawn[c.letter].columnsPerPixel / around;
                        EXPECT_GT(width, 0.75) << "drawn narrower than its neighbours";
                        EXPECT_LT(width, 1.33) << "drawn wider than its neighbours";
                        // The image keeps the sensor's rows: the letter and
                        // its neighbours are as tall as they were set.
                        for (size_t k = c.letter - 1; k <= c.letter + 1; ++k)
                            EXPECT_NEAR(drawn[k].height, setHeight(line, k), 3) << "letter " << k;
                    }
                }
            }
        }
    }
}

} // namespace
