/*
 * Renders one line of UTF-8 text with FreeType into a binary ink picture cropped to its ink, and
 * measures the ink heights of 'H' and 'x'. renderLine decodes the text to code points, opens the
 * library and the face, and scales the font from the unscaled outline of 'H'. It then places each
 * glyph's bitmap, with kerning, on a padded grey canvas, merges overlaps by maximum coverage,
 * thresholds the canvas and crops it. Bad UTF-8, a missing glyph or text without ink throw
 * std::invalid_argument; FreeType failures throw std::runtime_error.
 */
#include "TextRender.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace swipegen::detail {
namespace {

// Anti-aliased coverage at or above this counts as ink: half a pixel covered.
constexpr unsigned char kInkThreshold = 128;

// Deleters for unique_ptr, so the library and face are released on every exit, the throws
// included; in renderLine the face is declared after the library and so is destroyed first.
struct LibraryCloser {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceCloser {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using LibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryCloser>;
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceCloser>;

// Reads the lead byte: 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx three, 11110xxx four; each
// continuation byte must be 10xxxxxx and adds 6 bits. Example: C3 A9 gives (0x03 << 6) | 0x29 =
// 0xE9.
std::u32string decodeUtf8(const std::string& text)
{
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F;
            extra = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F;
            extra = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07;
            extra = 3;
        } else {
            throw std::invalid_argument("text is not valid UTF-8");
        }
        // Rejects a sequence cut off by the end of the string: for a lone "\xC3", i + 1 >= 1.
        if (i + extra >= text.size() && extra > 0)
            throw std::invalid_argument("text is not valid UTF-8");
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                throw std::invalid_argument("text is not valid UTF-8");
            cp = (cp << 6) | (next & 0x3F);
        }
        // Rejects values beyond Unicode and UTF-16 surrogates.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            throw std::invalid_argument("text is not valid UTF-8");
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// U+XXXX, as characters are named in messages.
std::string codePointName(char32_t cp)
{
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
    return name;
}

// Height in pixels of the rows of the glyph's rendered bitmap that carry ink.
int inkHeightOf(FT_Face face, char32_t cp)
{
    // Returns 0 for a glyph that is missing or cannot be rendered. Otherwise the height runs from
    // the first to the last bitmap row holding a pixel at or above the threshold, counting any
    // empty rows between them.
    if (FT_Get_Char_Index(face, cp) == 0)
        return 0;
    if (FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0)
        return 0;
    const FT_Bitmap& bm = face->glyph->bitmap;
    int top = -1;
    int bottom = -1;
    for (unsigned y = 0; y < bm.rows; ++y) {
        const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
        for (unsigned x = 0; x < bm.width; ++x) {
            if (row[x] >= kInkThreshold) {
                if (top < 0)
                    top = static_cast<int>(y);
                bottom = static_cast<int>(y);
                // One ink pixel is enough to mark the row.
                break;
            }
        }
    }
    return top < 0 ? 0 : bottom - top + 1;
}

} // namespace

RenderedLine renderLine(const std::string& fontPath, const std::string& utf8, int capHeightPx)
{
    const std::u32string text = decodeUtf8(utf8);

    FT_Library rawLibrary = nullptr;
    if (FT_Init_FreeType(&rawLibrary) != 0)
        throw std::runtime_error("cannot initialise FreeType");
    LibraryPtr library(rawLibrary);
    FT_Face rawFace = nullptr;
    if (FT_New_Face(library.get(), fontPath.c_str(), 0, &rawFace) != 0)
        throw std::runtime_error("cannot load font " + fontPath);
    FacePtr face(rawFace);
    if (!FT_IS_SCALABLE(face.get()))
        throw std::runtime_error("font is not scalable: " + fontPath);

    // Scale so that the outline of 'H' spans the requested height; fonts
    // without an 'H' fall back to 70 % of the em.
    double capUnits = 0.7 * face->units_per_EM;
    if (FT_Get_Char_Index(face.get(), 'H') != 0 && FT_Load_Char(face.get(), 'H', FT_LOAD_NO_SCALE) == 0
        && face->glyph->metrics.height > 0)
        capUnits = static_cast<double>(face->glyph->metrics.height);
    // Sets the pixels per em so that the outline of 'H' is capHeightPx tall. Example: 2048 units
    // per em and an 'H' of 1493 units at 32 pixels give about 43.9. At 72 dpi a point is one
    // pixel.
    const double pixelSize = capHeightPx * static_cast<double>(face->units_per_EM) / capUnits;
    // 26.6 fixed point
    if (FT_Set_Char_Size(face.get(), 0, static_cast<FT_F26Dot6>(std::lround(pixelSize * 64)), 72, 72) != 0)
        throw std::runtime_error("cannot scale font " + fontPath);

    RenderedLine result;
    // Measured after scaling, so rounding in the rendered bitmap may make these differ from the
    // request by a pixel.
    result.capHeightPx = inkHeightOf(face.get(), 'H');
    result.xHeightPx = inkHeightOf(face.get(), 'x');

    // Lay the glyphs out on a canvas with room for every ascender and
    // descender, then crop it to the ink.
    const int ascent = static_cast<int>((face->size->metrics.ascender + 63) / 64) + 2;
    const int descent = static_cast<int>((-face->size->metrics.descender + 63) / 64) + 2;
    // Ascent and descent are rounded up from 26.6 and padded by two pixels. Example: for a cap
    // height of 32 with ascent + descent below 96, the canvas is 96 rows and the baseline lies at
    // 96 - descent - 16.
    const int canvasHeight = std::max(ascent + descent, capHeightPx * 3);
    const int baseline = canvasHeight - descent - capHeightPx / 2;

    // A copy of each glyph's bitmap at canvas coordinates, because the next load overwrites the
    // glyph slot.
    struct Placed {
        int left;
        int top;
        int width;
        int rows;
        std::vector<unsigned char> coverage;
    };
    std::vector<Placed> placed;
    // Example: a cap height of 32 gives a 34-pixel margin, 2176 in 26.6.
    long penX = 64 * (capHeightPx + 2); // 26.6; room for glyphs that reach left
    FT_UInt previous = 0;
    const bool kerning = FT_HAS_KERNING(face.get());
    for (char32_t cp : text) {
        const FT_UInt index = FT_Get_Char_Index(face.get(), cp);
        // A character the font lacks would be drawn as the font's empty box
        // while the truth names the character.
        if (index == 0)
            throw std::invalid_argument("the font " + fontPath + " has no glyph for " + codePointName(cp));
        if (kerning && previous != 0 && index != 0) {
            FT_Vector delta{};
            // A failed kerning lookup leaves the pen where it is.
            if (FT_Get_Kerning(face.get(), previous, index, FT_KERNING_DEFAULT, &delta) == 0)
                penX += delta.x;
        }
        if (FT_Load_Glyph(face.get(), index, FT_LOAD_RENDER) != 0)
            throw std::runtime_error("cannot render a glyph of the text");
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        // Canvas y grows downward, so the top is the baseline minus bitmap_top.
        Placed p{static_cast<int>(penX / 64) + slot->bitmap_left, baseline - slot->bitmap_top,
                 static_cast<int>(bm.width), static_cast<int>(bm.rows), {}};
        p.coverage.resize(static_cast<std::size_t>(p.width) * p.rows);
        // Copied pixel by pixel because the bitmap's pitch may be wider than its width.
        for (int y = 0; y < p.rows; ++y)
            for (int x = 0; x < p.width; ++x)
                p.coverage[static_cast<std::size_t>(y) * p.width + x] =
                    bm.buffer[static_cast<std::ptrdiff_t>(y) * bm.pitch + x];
        placed.push_back(std::move(p));
        penX += slot->advance.x;
        previous = index;
    }

    // Gives the right side the same margin as the left, added to the final pen position.
    const int canvasWidth = static_cast<int>(penX / 64) + 2 * (capHeightPx + 2);
    std::vector<unsigned char> canvas(static_cast<std::size_t>(canvasWidth) * canvasHeight, 0);
    for (const Placed& p : placed) {
        for (int y = 0; y < p.rows; ++y) {
            for (int x = 0; x < p.width; ++x) {
                const int cx = p.left + x;
                const int cy = p.top + y;
                // Clips bitmap pixels that fall outside the canvas.
                if (cx < 0 || cy < 0 || cx >= canvasWidth || cy >= canvasHeight)
                    continue;
                unsigned char& c = canvas[static_cast<std::size_t>(cy) * canvasWidth + cx];
                // Takes the maximum so that overlapping glyphs do not erase each other's ink.
                c = std::max(c, p.coverage[static_cast<std::size_t>(y) * p.width + x]);
            }
        }
    }

    // Finds the bounding box of the pixels at or above the ink threshold.
    int left = canvasWidth, right = -1, top = canvasHeight, bottom = -1;
    for (int y = 0; y < canvasHeight; ++y) {
        for (int x = 0; x < canvasWidth; ++x) {
            if (canvas[static_cast<std::size_t>(y) * canvasWidth + x] >= kInkThreshold) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // Text of only spaces, for example, leaves nothing to crop.
    if (right < 0)
        throw std::invalid_argument("text has no ink in this font");

    InkPicture& pic = result.picture;
    pic.width = right - left + 1;
    pic.height = bottom - top + 1;
    pic.ink.resize(static_cast<std::size_t>(pic.width) * pic.height);
    // Stores the cropped picture row-major, with 1 for ink, pic.width by pic.height.
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x)
            pic.ink[static_cast<std::size_t>(y) * pic.width + x] =
                canvas[static_cast<std::size_t>(y + top) * canvasWidth + x + left] >= kInkThreshold ? 1 : 0;
    return result;
}

} // namespace swipegen::detail
