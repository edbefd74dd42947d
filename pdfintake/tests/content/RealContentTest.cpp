// Page content of real documents through the plug-in's interfaces: the
// recommended and image resolutions, path segments, paint, characters
// against poppler's text and word boxes, and marked content against the
// structure tree.
#include "APDFLClient.h"
#include "IPDEText.h"
#include "IPDFDocument.h"
#include "IPDFPage.h"
#include "IPDFSElement.h"
#include "ObjCreator.h"
#include "ObjectTestSupport.h"
#include "PdfIntakeImpl.h"
#include "PdfIntakeStatics.h"

#include "NormalText.h"
#include "TempDir.h"
#include "unicode/Unicode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using LxObj::CPtr;
using LxObj::rational;
using namespace PdfIntake;

std::string Quoted(const std::string& path)
{
    // Single quotes keep a path that contains spaces as one shell word in the commands below.
    return "'" + path + "'";
}

// A text NFKC-normalised without white space.
std::string Compact(const std::string& utf8)
{
    return pltest::Utf32To8(pltest::NormaliseText(pltest::Utf8To32(utf8)));
}

// One character with the size of its run's font in page space.
struct PageChar {
    PDFCharRecord record;
    // The length of the run matrix's (c, d) column: 20 for a run matrix with c 0 and d 20.
    double fontSize;
    // Neither turned nor slanted.
    bool upright;
};

// Every element of a content, depth first, in content order.
void Walk(IPDEContent& content, const std::function<void(IPDEElement&)>& visit, int depth = 0)
{
    // Bounding the depth at 40 stops a form that contains itself from recursing without end.
    ASSERT_LT(depth, 40) << "a bounded tree";
    for (int i = 0; i < content.GetSize(); ++i) {
        IPDEElement& element = *content.GetAt(i);
        // Each element is visited before its nested content, so elements come in the order the
        // content reads them.
        visit(element);
        CPtr<IPDEContent> nested;
        // Only forms and containers have nested content; every other element is a leaf.
        if (auto* form = dynamic_cast<IPDEForm*>(&element))
            nested = form->GetContent();
        else if (auto* container = dynamic_cast<IPDEContainer*>(&element))
            nested = container->GetContent();
        if (nested)
            Walk(*nested, visit, depth + 1);
    }
}

std::vector<PageChar> PageChars(IPDFPage& page)
{
    std::vector<PageChar> chars;
    CPtr<IPDEContent> content = page.GetContent();
    Walk(*content, [&](IPDEElement& element) {
        auto* text = dynamic_cast<IPDEText*>(&element);
        if (!text)
            return;
        for (int r = 0; r < text->GetSize(); ++r) {
            IPDETextRun& run = *text->GetAt(r);
            const PDFMatrix m = run.GetMatrix();
            const double size = std::hypot(m.c.toDouble(), m.d.toDouble());
            for (int i = 0; i < run.GetCharCount(); ++i) {
                // Size and uprightness come from the run; GetChar then fills in the character's
                // record.
                PageChar c { {}, size, m.b == rational(0) && m.c == rational(0) };
                run.GetChar(i, c.record);
                chars.push_back(c);
            }
        }
    });
    return chars;
}

class RealContentTest : public pltest::WrapperTest {
protected:
    CPtr<IPDFDocument> Open(const char* name)
    {
        // The intake object ends at return, but the document handed back is used on its own
        // afterwards.
        CPdfIntakeImpl intake;
        return intake.Open(LxObj::FromFileSystemPath(pltest::FixturePath(name)), nullptr);
    }

    // The elements of a page, depth first.
    static std::vector<CPtr<IPDEElement>> Elements(IPDFPage& page)
    {
        std::vector<CPtr<IPDEElement>> elements;
        CPtr<IPDEContent> content = page.GetContent();
        Walk(*content, [&](IPDEElement& element) { elements.emplace_back(&element); });
        return elements;
    }

    // Keeps the elements that are a T, in their original order, so indices into the result follow
    // the page's order.
    template<typename T> static std::vector<CPtr<T>> Only(const std::vector<CPtr<IPDEElement>>& elements)
    {
        std::vector<CPtr<T>> result;
        for (const CPtr<IPDEElement>& element : elements) {
            if (auto* typed = dynamic_cast<T*>(element.get()))
                result.emplace_back(typed);
        }
        return result;
    }

    // Scratch directory where pdftoppm writes its rendering.
    pltest::TempDir m_dir;
};

TEST_F(RealContentTest, RecommendedAndImageResolutionsOfThePagesCases)
{
    struct Case {
        const char* name;
        rational resolution;
        std::uint32_t flags;
        std::vector<rational> images;
    };
    // One case per page, in page order; resolution, flags and the images' resolutions are compared
    // in the order the images occur.
    const Case cases[] = {
        { "one image of 150 alone", 150, 1, { 150 } },
        { "text and an inline image of 250", 300, 2, { 250 } },
        { "text and 280", 280, 2, { 280 } },
        { "text and 700", 600, 2, { 700 } },
        { "a path and 120", 300, 0, { 120 } },
        { "half an inch each way", 300, 1, { 300 } },
        { "0.5 x 2 inches, 1000 rows", 500, 1, { 500 } },
        { "an image with a soft mask", 150, 1, { 150 } },
        { "places only", 300, 1, {} },
        { "a path only", 300, 0, {} },
        { "150 in a form in a marked sequence", 150, 1, { 150 } },
    };
    {
        CPtr<IPDFDocument> document = Open("content-resolution.pdf");
        ASSERT_EQ(document->GetPageCount(), static_cast<int>(std::size(cases)));
        for (int index = 0; index < document->GetPageCount(); ++index) {
            const Case& c = cases[index];
            SCOPED_TRACE(c.name);
            CPtr<IPDFPage> page = document->GetPage(index);
            CPtr<IPDEContent> content = page->GetContent();
            const PDFResolution result = content->GetRecommendedResolution();
            EXPECT_EQ(result.resolution, c.resolution);
            EXPECT_EQ(result.flags, c.flags);
            const auto images = Only<IPDEImage>(Elements(*page));
            ASSERT_EQ(images.size(), c.images.size());
            for (std::size_t i = 0; i < images.size(); ++i)
                EXPECT_EQ(images[i]->GetResolution(), c.images[i]);
        }

        // Inline and XObject images; a soft mask is the linked image.
        CPtr<IPDFPage> inlinePage = document->GetPage(1);
        CPtr<IPDEImage> inlineImage = Only<IPDEImage>(Elements(*inlinePage)).at(0);
        EXPECT_EQ(inlineImage->GetAttributes().flags & kImageInline, kImageInline);
        EXPECT_EQ(inlineImage->GetXObject().get(), nullptr);
        EXPECT_EQ(inlineImage->GetColorFamily(), kDeviceGray);
        EXPECT_EQ(inlineImage->GetComponentCount(), 1);

        // Index 7 is the soft-mask case: a 150 × 1 image drawn with 72 0 0 72 100 400. It
        // therefore covers (100, 400) to (172, 472), one inch each way, and its resolution is 150
        // pixels per inch.
        CPtr<IPDFPage> masked = document->GetPage(7);
        CPtr<IPDEImage> image = Only<IPDEImage>(Elements(*masked)).at(0);
        const PDFImageAttributes attributes = image->GetAttributes();
        EXPECT_EQ(attributes.flags & kImageHasMask, kImageHasMask);
        EXPECT_EQ(attributes.size, (LxObj::CSize { 150, 1 }));
        EXPECT_EQ(attributes.bitsPerComponent, 8);
        EXPECT_EQ(attributes.decode[0], 0);
        EXPECT_EQ(attributes.decode[1], 1);
        ASSERT_NE(image->GetXObject().get(), nullptr);
        CPtr<IPDEImage> mask = image->GetLinkedImage();
        ASSERT_NE(mask.get(), nullptr);
        EXPECT_EQ(mask->GetAttributes().size, (LxObj::CSize { 150, 1 }));
        EXPECT_EQ(image->GetMatrix(), (PDFMatrix { 72, 0, 0, 72, 100, 400 }));
        EXPECT_EQ(image->GetBBox(), (PDFRect { 100, 400, 172, 472 }));
    }
    ExpectAllReleased();
}

TEST_F(RealContentTest, PathSegmentsGeometryAndStrokeAttributes)
{
    {
        CPtr<IPDFDocument> document = Open("content-paint.pdf");
        CPtr<IPDFPage> page = document->GetPage(0);
        const auto paths = Only<IPDEPath>(Elements(*page));
        // Twenty-six paths: indices 0 to 21 are the fill and stroke of each of the eleven colour
        // families in the next test, and 22 to 25 are the geometry cases below.
        ASSERT_EQ(paths.size(), 26u);

        // 10 20 30 40 re f
        std::vector<PDFPathSegment> segments;
        paths[22]->GetSegments(segments, false);
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_EQ(segments[0].op, kPathRect);
        EXPECT_EQ(segments[0].points[0], (PDFPoint { 10, 20 }));
        EXPECT_EQ(segments[0].points[1], (PDFPoint { 40, 60 }));
        EXPECT_EQ(paths[22]->GetPaintFlags(), kPaintFill);
        // The vector is not cleared, so this second call adds its rectangle after the one already
        // held.
        paths[22]->GetSegments(segments, true);
        EXPECT_EQ(segments.size(), 2u) << "appended";

        // Drawn under 2 0 0 2 450 100 cm: m l c h, dashed, round caps, bevel joins.
        IPDEPath& curve = *paths[23];
        EXPECT_EQ(curve.GetMatrix(), (PDFMatrix { 2, 0, 0, 2, 450, 100 }));
        std::vector<PDFPathSegment> own;
        curve.GetSegments(own, false);
        std::vector<PDFPathSegment> placed;
        // With true the points are placed through the path's matrix: the curve point (5, 15)
        // becomes 2 × 5 + 450, 2 × 15 + 100 = (460, 130).
        curve.GetSegments(placed, true);
        ASSERT_EQ(own.size(), 4u);
        ASSERT_EQ(placed.size(), 4u);
        const int ops[] = { kPathMoveTo, kPathLineTo, kPathCurveTo, kPathClose };
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(own[i].op, ops[i]);
        EXPECT_EQ(own[2].points[1], (PDFPoint { 5, 15 }));
        EXPECT_EQ(placed[1].points[0], (PDFPoint { 470, 100 }));
        EXPECT_EQ(placed[2].points[1], (PDFPoint { 460, 130 }));
        EXPECT_EQ(curve.GetPaintFlags(), kPaintStroke);
        CPtr<IPDEGraphicsState> state = curve.GetGraphicsState();
        EXPECT_EQ(state->GetLineWidthValue(), 3);
        const PDFDash dash = state->GetDash();
        EXPECT_EQ(dash.phase, 1);
        ASSERT_EQ(dash.count, 2);
        EXPECT_EQ(dash.values[0], 4);
        EXPECT_EQ(dash.values[1], 2);
        // Unused dash slots stay zero.
        EXPECT_EQ(dash.values[2], 0);
        EXPECT_EQ(state->GetIntAttribute1(), 1) << "cap";
        EXPECT_EQ(state->GetIntAttribute2(), 2) << "join";

        // A clip ended by n, and a v operator filled even-odd.
        std::vector<PDFPathSegment> clip;
        paths[24]->GetSegments(clip, false);
        ASSERT_EQ(clip.size(), 4u);
        EXPECT_EQ(clip[2].op, kPathCurveToY);
        EXPECT_EQ(clip[2].points[1], (PDFPoint { 450, 350 }));
        EXPECT_EQ(paths[24]->GetPaintFlags(), 0u);
        EXPECT_EQ(paths[25]->GetPaintFlags(), kPaintFill | kPaintEvenOdd);
        std::vector<PDFPathSegment> even;
        paths[25]->GetSegments(even, false);
        ASSERT_EQ(even.size(), 4u);
        EXPECT_EQ(even[2].op, kPathCurveToV);
        EXPECT_EQ(even[2].points[0], (PDFPoint { 500, 500 }));
        EXPECT_EQ(even[2].points[1], (PDFPoint { 450, 450 }));
        // A v curve gives only its second control point and its end point, so the third slot stays
        // zero.
        EXPECT_EQ(even[2].points[2], (PDFPoint {}));
    }
    ExpectAllReleased();
}

// The pixel at (x, y) of page space in a 72 dpi rendering by pdftoppm.
class Rendering {
public:
    // Renders only the first page at 72 dpi, so one pixel covers one point of page space.
    Rendering(const std::string& pdf, const pltest::TempDir& dir)
    {
        const std::string prefix = (dir / "page").string();
        pltest::CommandOutput("pdftoppm -r 72 -singlefile -f 1 -l 1 " + Quoted(pdf) + " " + Quoted(prefix));
        std::ifstream in(prefix + ".ppm", std::ios::binary);
        std::string magic;
        int maximum = 0;
        in >> magic >> m_width >> m_height >> maximum;
        in.get();
        // Three bytes per pixel: red, green, blue.
        m_pixels.resize(static_cast<std::size_t>(m_width) * m_height * 3);
        in.read(reinterpret_cast<char*>(m_pixels.data()), static_cast<std::streamsize>(m_pixels.size()));
    }
    // Red in bits 0-7, green 8-15, blue 16-23, as display colours are.
    std::int32_t At(int x, int y) const
    {
        // PPM rows run from the top down while page space runs upward, hence row m_height - 1 - y.
        // For an 800-pixel-tall rendering, y = 740 is row 59.
        const std::size_t at = (static_cast<std::size_t>(m_height - 1 - y) * m_width + x) * 3;
        return m_pixels[at] | m_pixels[at + 1] << 8 | m_pixels[at + 2] << 16;
    }

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint8_t> m_pixels;
};

bool Near(std::int32_t a, std::int32_t b, int tolerance)
{
    // Compares each of the three 8-bit channels on its own, so 0x808080 and 0x838080 match with a
    // tolerance of 3.
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(((a >> shift) & 0xFF) - ((b >> shift) & 0xFF)) > tolerance)
            return false;
    }
    return true;
}

TEST_F(RealContentTest, DisplayColoursOfFillsAndStrokesInEveryFamily)
{
    struct Case {
        const char* name;
        int family;
        std::int32_t fill;   // -2: any colour but none
        std::int32_t stroke;
        bool compareWithRendering;
    };
    // An expected -1 requires a display value of exactly -1, the one value that -2 rules out.
    const Case cases[] = {
        { "gray", kDeviceGray, 0x808080, 0x404040, true },
        { "rgb", kDeviceRGB, 0x0080FF, 0xFF8000, true },
        { "cmyk", kDeviceCMYK, -2, -2, false },
        { "icc srgb", kICCBased, -2, -2, true },
        { "calgray", kCalGray, -2, -2, false },
        { "calrgb", kCalRGB, -2, -2, false },
        { "lab", kLab, -2, -2, false },
        { "separation", kSeparation, 0xFF8000, -2, false },
        { "indexed", kIndexed, -1, -1, false },
        { "devicen", kDeviceN, -1, -1, false },
        { "pattern", kPattern, -1, -1, false },
    };
    const std::string pdf = pltest::FixturePath("content-paint.pdf");
    // The page is rendered once, before the document is opened, and its pixels serve every case.
    const Rendering rendering(pdf, m_dir);
    {
        CPtr<IPDFDocument> document = Open("content-paint.pdf");
        CPtr<IPDFPage> page = document->GetPage(0);
        const auto paths = Only<IPDEPath>(Elements(*page));
        ASSERT_GE(paths.size(), 22u);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.name);
            // Each family's row sits 60 points below the last, starting at 740. Its fill is path
            // 2i and its stroke path 2i + 1, sampled 20 points above the row at x 100 and x 325.
            // For rgb, i = 1: y = 680, so the pixels are (100, 700) and (325, 700).
            const int y = 740 - 60 * static_cast<int>(i);
            IPDEPath& fill = *paths[2 * i];
            IPDEPath& stroke = *paths[2 * i + 1];
            EXPECT_EQ(fill.GetPaintFlags(), kPaintFill);
            EXPECT_EQ(stroke.GetPaintFlags(), kPaintStroke);
            const PDFColor filled = fill.GetGraphicsState()->GetColorB();
            CPtr<IPDEGraphicsState> strokeState = stroke.GetGraphicsState();
            const PDFColor stroked = strokeState->GetColorA();
            EXPECT_EQ(filled.family, c.family);
            EXPECT_EQ(stroked.family, c.family);
            EXPECT_EQ(strokeState->GetLineWidthValue(), 20);
            for (const auto& [color, expected] : { std::pair { filled, c.fill }, std::pair { stroked, c.stroke } }) {
                if (expected == -2)
                    EXPECT_NE(color.display, -1);
                else
                    EXPECT_EQ(color.display, expected);
            }
            // Only the gray, RGB and ICC sRGB rows are compared with poppler's pixels, within 3
            // per channel.
            if (c.compareWithRendering) {
                EXPECT_TRUE(Near(filled.display, rendering.At(100, y + 20), 3))
                    << std::hex << filled.display << " " << rendering.At(100, y + 20);
                EXPECT_TRUE(Near(stroked.display, rendering.At(325, y + 20), 3))
                    << std::hex << stroked.display << " " << rendering.At(325, y + 20);
            }
        }
    }
    ExpectAllReleased();
}

TEST_F(RealContentTest, CharactersOfTheEdgeCases)
{
    {
        CPtr<IPDFDocument> document = Open("content-chars.pdf");
        CPtr<IPDFPage> page = document->GetPage(0);
        const std::vector<PageChar> chars = PageChars(*page);
        struct Expected {
            std::int32_t code;
            char16_t unicode;
            std::int32_t flags;
            int baseline;
        };
        // The single code 0xC0 gives three records, f, f and i, and code 0x01 gives a and b, all
        // on one baseline each. The last character, which nothing translates, gives code -1 and
        // U+FFFD.
        const Expected expected[] = {
            { 0x41, u'A', 0, 700 },
            { 0xC0, u'f', 1, 650 }, { 0xC0, u'f', 1, 650 }, { 0xC0, u'i', 1, 650 },
            { 0x01, u'a', 1, 600 }, { 0x01, u'b', 1, 600 },
            { 0x0201, u'X', 0, 550 },
            { -1, u'\uFFFD', 2, 500 },
        };
        ASSERT_EQ(chars.size(), std::size(expected));
        for (std::size_t i = 0; i < chars.size(); ++i) {
            SCOPED_TRACE(i);
            const PDFCharRecord& r = chars[i].record;
            EXPECT_EQ(r.code, expected[i].code);
            EXPECT_EQ(r.unicode, expected[i].unicode);
            EXPECT_EQ(r.flags, expected[i].flags);
            EXPECT_EQ(r.origin, (PDFPoint { 72, expected[i].baseline }));
            // Each box spans its baseline and starts at x 72.
            EXPECT_LT(r.box.y1, r.origin.y);
            EXPECT_GT(r.box.y2, r.origin.y);
            EXPECT_EQ(r.box.x1, 72);
            EXPECT_GT(r.box.x2, r.box.x1);
        }
        // The records of one character share its geometry.
        EXPECT_EQ(chars[1].record.box, chars[3].record.box);
    }
    ExpectAllReleased();
}

TEST_F(RealContentTest, RunsGiveTheirFontStateBoxAndPaint)
{
    {
        CPtr<IPDFDocument> document = Open("content-chars.pdf");
        CPtr<IPDFPage> page = document->GetPage(0);
        const auto texts = Only<IPDEText>(Elements(*page));
        ASSERT_EQ(texts.size(), 5u);
        const int types[] = { kType1Font, kType1Font, kType1Font, kType0Font, kType0Font };
        for (std::size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(texts[i]->GetSize(), 1);
            IPDETextRun& run = *texts[i]->GetAt(0);
            CPtr<IPDFFont> font = run.GetFont();
            EXPECT_EQ(font->GetFontType(), types[i]);
            // A second GetFont returns the same wrapper, not a new one.
            EXPECT_EQ(run.GetFont().get(), font.get()) << "kept";
            const PDFTextState state = run.GetTextState();
            EXPECT_EQ(state.renderMode, 0);
            EXPECT_EQ(state.values[0], 20) << "size";
            EXPECT_EQ(state.values[3], 100) << "horizontal scaling";
            EXPECT_EQ(run.GetMatrix().d, 20);
            PDFCharRecord first;
            run.GetChar(0, first);
            // The run and its text element both have the box of their first character.
            EXPECT_EQ(run.GetBBox(), first.box) << "one character's box";
            EXPECT_EQ(texts[i]->GetBBox(), first.box);
            CPtr<IPDEGraphicsState> paint = run.GetGraphicsState();
            EXPECT_EQ(paint->GetColorB().family, kDeviceGray);
            // A display value of 0 is black under the red-low packing used for display colours.
            EXPECT_EQ(paint->GetColorB().display, 0);
        }
        // The two Type 0 runs name two font dictionaries: two wrappers.
        EXPECT_NE(texts[3]->GetAt(0)->GetFont().get(), texts[4]->GetAt(0)->GetFont().get());
    }
    ExpectAllReleased();
}

TEST_F(RealContentTest, OriginsLieOnTheBaselinesWritten)
{
    {
        CPtr<IPDFDocument> document = Open("content-chars.pdf");
        CPtr<IPDFPage> page = document->GetPage(1);
        const std::vector<PageChar> chars = PageChars(*page);
        // Lines 720, 690, ..., 570 (the fifth line rises by 4 after
        // "Raised"); then the turned line on x = 500; then 540.
        std::size_t i = 0;
        // Consumes the next text.size() characters, checking each against the text and against the
        // baseline plus rise. The shared counter carries over between calls so lines are checked
        // in sequence. It stops at the end of chars, so a short page fails on the final count
        // instead of reading past the end.
        const auto line = [&](const std::u16string& text, double baseline, double rise = 0) {
            for (std::size_t n = 0; n < text.size() && i < chars.size(); ++n, ++i) {
                EXPECT_EQ(chars[i].record.unicode, text[n]) << i;
                EXPECT_NEAR(chars[i].record.origin.y.toDouble(), baseline + rise, 0.01) << i;
            }
        };
        line(u"Plain words at seven twenty", 720);
        line(u"Spaced letters here", 690);
        line(u"Wide word spacing now", 660);
        line(u"Stretched text line", 630);
        line(u"Raised", 600);
        line(u"above", 600, 4);
        line(u"Kernedpiecestogether", 570);
        // The turned line's 14 characters are checked only for lying on x = 500.
        for (int n = 0; n < 14 && i < chars.size(); ++n, ++i)
            EXPECT_NEAR(chars[i].record.origin.x.toDouble(), 500, 0.01) << i;
        line(u"Office and office", 540);
        EXPECT_EQ(i, chars.size());
    }
    ExpectAllReleased();
}

// Not manpage-ps2pdf11.pdf: its Symbol font, neither embedded nor given an
// encoding, is translated through the standard encoding where poppler
// uses the font's own.
const char* const kTextDocuments[] = { "one-page.pdf", "three-pages.pdf", "content-chars.pdf",
    "manpage-groff.pdf", "cairo.pdf", "content-tagged.pdf", "content-resolution.pdf" };

TEST_F(RealContentTest, PageTextsEqualPopplersRawText)
{
    for (const char* name : kTextDocuments) {
        SCOPED_TRACE(name);
        const std::string pdf = pltest::FixturePath(name);
        CPtr<IPDFDocument> document = Open(name);
        for (int index = 0; index < document->GetPageCount(); ++index) {
            SCOPED_TRACE(index + 1);
            // The edge cases' page holds characters poppler cannot map.
            if (std::string(name) == "content-chars.pdf" && index == 0)
                continue;
            CPtr<IPDFPage> page = document->GetPage(index);
            std::u16string ours;
            // Our page text is every record's Unicode in content order.
            for (const PageChar& c : PageChars(*page))
                ours += c.record.unicode;
            // -raw keeps content-stream order, and "-" sends the text to standard output.
            const std::string theirs = pltest::CommandOutput("pdftotext -raw -f " + std::to_string(index + 1) + " -l "
                + std::to_string(index + 1) + " " + Quoted(pdf) + " -");
            // Both sides are compacted, so only the characters themselves are compared.
            EXPECT_EQ(Compact(pl::platform::Utf16ToUtf8(ours)), Compact(theirs));
        }
    }
    ExpectAllReleased();
}

// Words of pdftotext -bbox: text and box in page space (y up).
struct Word {
    std::string text;
    double x1, y1, x2, y2;
};

std::string Unescaped(std::string text)
{
    // &amp; comes last, so "&amp;lt;" becomes "&lt;" and is not turned further into "<".
    const std::pair<const char*, const char*> entities[] = { { "&quot;", "\"" }, { "&apos;", "'" }, { "&lt;", "<" },
        { "&gt;", ">" }, { "&amp;", "&" } };
    for (const auto& [entity, plain] : entities) {
        // The search resumes one past each replacement, so the inserted character is not scanned
        // again.
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::strlen(entity), plain);
    }
    return text;
}

// pdftotext -bbox writes <word> elements whose y values are measured from the top. They are turned
// upward as page height minus y: on a 792-point page, yMin 100 and yMax 112 give y1 680 and y2
// 692.
std::vector<Word> PopplerWords(const std::string& pdf, int pageNumber, double pageHeight)
{
    const std::string html = pltest::CommandOutput("pdftotext -bbox -f " + std::to_string(pageNumber) + " -l "
        + std::to_string(pageNumber) + " " + Quoted(pdf) + " -");
    std::vector<Word> words;
    for (std::size_t at = html.find("<word "); at != std::string::npos; at = html.find("<word ", at + 1)) {
        Word word {};
        double yMin = 0;
        double yMax = 0;
        // A word whose attributes do not appear in exactly this order and form is skipped.
        if (std::sscanf(html.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">", &word.x1, &yMin,
                &word.x2, &yMax)
            != 4)
            continue;
        const std::size_t open = html.find('>', at) + 1;
        word.text = Unescaped(html.substr(open, html.find("</word>", open) - open));
        word.y1 = pageHeight - yMax;
        word.y2 = pageHeight - yMin;
        words.push_back(word);
    }
    return words;
}

TEST_F(RealContentTest, PopplersWordBoxesAreTheUnionsOfOurCharacterBoxes)
{
    // Upright text only: poppler's boxes of turned or slanted words leave
    // out the slant that ours cover.
    const char* const documents[] = { "one-page.pdf", "three-pages.pdf", "manpage-groff.pdf" };
    int compared = 0;
    for (const char* name : documents) {
        SCOPED_TRACE(name);
        const std::string pdf = pltest::FixturePath(name);
        CPtr<IPDFDocument> document = Open(name);
        for (int index = 0; index < document->GetPageCount(); ++index) {
            SCOPED_TRACE(index + 1);
            CPtr<IPDFPage> page = document->GetPage(index);
            // The media box's top serves as the page height for flipping poppler's y values.
            const PDFRect media = page->GetBox1();
            std::vector<PageChar> chars;
            for (const PageChar& c : PageChars(*page)) {
                // Spaces are left out because poppler's words contain none.
                if (c.record.unicode != u' ')
                    chars.push_back(c);
            }
            std::size_t next = 0;
            for (const Word& word : PopplerWords(pdf, index + 1, media.y2.toDouble())) {
                // As many of our records as the word has code units once
                // compatibility forms are unfolded.
                std::u16string units;
                const std::string compact = Compact(word.text);
                // Counts the UTF-16 units of the compacted word: one per UTF-8 lead byte, and two
                // for a four-byte sequence (lead 0xF0 and above), which needs a surrogate pair.
                // Only the count matters; "ﬁ" compacts to "fi" and takes two records.
                for (std::size_t i = 0; i < compact.size(); ++i) {
                    const unsigned char b = static_cast<unsigned char>(compact[i]);
                    if ((b & 0xC0) != 0x80)
                        units += (b >= 0xF0) ? u"\xD800\xDC00" : u"x";
                }
                ASSERT_LE(next + units.size(), chars.size()) << word.text;
                double x1 = 1e9, y1 = 1e9, x2 = -1e9, y2 = -1e9, size = 0;
                bool upright = true;
                for (std::size_t i = next; i < next + units.size(); ++i) {
                    upright &= chars[i].upright;
                    const PDFRect& box = chars[i].record.box;
                    x1 = std::min(x1, box.x1.toDouble());
                    y1 = std::min(y1, box.y1.toDouble());
                    x2 = std::max(x2, box.x2.toDouble());
                    y2 = std::max(y2, box.y2.toDouble());
                    size = std::max(size, chars[i].fontSize);
                }
                // next advances past skipped words too, so later words stay aligned with our
                // records.
                next += units.size();
                if (!upright)
                    continue;
                // Left and right edges must agree within a point. Only the vertical centres are
                // compared, within a third of the largest font size in the word, which allows 4
                // points for a 12-point word.
                EXPECT_NEAR(x1, word.x1, 1.0) << word.text;
                EXPECT_NEAR(x2, word.x2, 1.0) << word.text;
                EXPECT_NEAR((y1 + y2) / 2, (word.y1 + word.y2) / 2, size / 3) << word.text;
                ++compared;
            }
            // Every non-space record of the page must belong to some word.
            EXPECT_EQ(next, chars.size());
        }
    }
    // Requiring over 80 compared words keeps the test from passing with nearly every word skipped.
    EXPECT_GT(compared, 80);
    ExpectAllReleased();
}

TEST_F(RealContentTest, ContainersAreTheMarkedContentKidsOfTheirStructureElements)
{
    {
        CPtr<IPDFDocument> document = Open("content-tagged.pdf");
        CPtr<IPDFPage> page = document->GetPage(0);
        const auto containers = Only<IPDEContainer>(Elements(*page));
        ASSERT_EQ(containers.size(), 4u);
        const char* const tags[] = { "P", "Figure", "Span", "Artifact" };
        for (std::size_t i = 0; i < containers.size(); ++i)
            EXPECT_EQ(std::string(containers[i]->GetTag().c_str()), tags[i]);
        // Only the first three containers carry a property dictionary and a structure element.
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(tags[i]);
            IPDEContainer& container = *containers[i];
            CPtr<IPDFObject> properties = container.GetDict();
            ASSERT_NE(dynamic_cast<IPDFDictObject*>(properties.get()), nullptr);
            CPtr<IPDFSElement> element = container.GetStructElement();
            ASSERT_NE(element.get(), nullptr);
            IArray<IPDEElement>* kids = element->GetContentKids();
            bool found = false;
            for (int k = 0; k < kids->GetSize(); ++k)
                found |= kids->GetAt(k) == static_cast<IPDEElement*>(&container);
            EXPECT_TRUE(found) << "the kid is the container itself";
        }
        EXPECT_EQ(containers[3]->GetDict().get(), nullptr);
        // A sequence without a marked-content identifier belongs to no
        // structure element.
        EXPECT_EQ(containers[3]->GetStructElement().get(), nullptr);
    }
    ExpectAllReleased();
}

TEST_F(RealContentTest, APageWhoseContentFailsGivesItsHoldBack)
{
    {
        CPtr<IPDFDocument> document = Open("content-chars.pdf");
        CPtr<IPDFPage> page = document->GetPage(0);
        // Makes the bridge's call 52 answer with code 11, so building the content fails partway
        // through.
        m_bridge.answerCode(52, 11); // GetContentElementCount
        try {
            page->GetContent();
            ADD_FAILURE() << "no error";
        } catch (const LxObj::CCheckException& e) {
            // The failure reaches the caller as a CCheckException with the name of
            // ERR_PDF_UNKNOWN_ERROR.
            EXPECT_EQ(e.GetName(), ERR_PDF_UNKNOWN_ERROR.GetName());
        }
        const std::string log = m_bridge.log();
        // Counts the log lines naming a call. A name counts only when a newline follows it, so a
        // longer name that begins with it is not counted.
        const auto count = [&](const std::string& name) {
            int n = 0;
            for (std::size_t at = log.find(name + "\n"); at != std::string::npos; at = log.find(name + "\n", at + 1))
                ++n;
            return n;
        };
        // Even on failure the page content is acquired and released once, and every element
        // acquired is released.
        EXPECT_EQ(count("AcquirePageContent"), 1);
        EXPECT_EQ(count("ReleasePageContent"), 1);
        EXPECT_EQ(count("AcquireElement"), count("ReleaseElement"));
    }
    ExpectAllReleased();
}

TEST_F(RealContentTest, WhenEverythingIsReleasedTheBridgeUnloads)
{
    // Makes the ShouldUnload query answer 1, so the client may unload once nothing is in use.
    m_bridge.answerValue(2, 1); // ShouldUnload
    {
        CPtr<IPDFDocument> document = Open("content-tagged.pdf");
        CPtr<IPDFPage> page = document->GetPage(0);
        EXPECT_FALSE(PageChars(*page).empty());
        // While the document and page are held, the client stays loaded.
        EXPECT_TRUE(g_apdflClient.IsLoaded());
    }
    ExpectAllReleased();
    // Once the scope has released everything, the use count is zero and the client has unloaded.
    EXPECT_EQ(g_apdflClient.GetUseCount(), 0);
    EXPECT_FALSE(g_apdflClient.IsLoaded());
}

} // namespace
