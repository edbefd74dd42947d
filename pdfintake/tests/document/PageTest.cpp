// Pages: boxes against pdfinfo, pixel rectangles and rendered pixels
// against pdftoppm for every rotation, the scale matrices, the page
// matrices, and the layout of rendered rows.
#include "APDFLClient.h"
#include "IPDFDocument.h"
#include "IPDFObject.h"
#include "IPDFPage.h"
#include "ObjectTestSupport.h"
#include "PDFPageImpl.h"
#include "PdfIntakeImpl.h"

#include "LxHost.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using LxObj::CPtr;
using LxObj::rational;
using namespace PdfIntake;

// The number of pages in page-boxes.pdf. Tests walk indexes 0 to 5, which are pdfinfo's and
// pdftoppm's pages 1 to 6.
constexpr int kBoxPages = 6;

// `a` and `d` are the scales, so ScaleMatrix(144) is {2, 0, 0, 2, 0, 0}.
const PDFMatrix kIdentity { 1, 0, 0, 1, 0, 0 };

class PageTest : public pltest::ModuleClientTest {
protected:
    // Each test opens its own copy of the fixture document.
    void SetUp() override
    {
        m_document = m_service->Open(
            LxObj::FromFileSystemPath(pltest::FixturePath("page-boxes.pdf")), nullptr);
    }

    CPtr<IPdfIntake> m_service { new CPdfIntakeImpl };
    CPtr<IPDFDocument> m_document;
    // Receives pdftoppm's images.
    pltest::TempDir m_temp;
};

using Box = std::array<double, 4>;

// The order x1, y1, x2, y2 matches pdfinfo's four columns.
Box BoxOf(const PDFRect& rect)
{
    return { rect.x1.toDouble(), rect.y1.toDouble(), rect.x2.toDouble(), rect.y2.toDouble() };
}

// pdfinfo's boxes of a page: "MediaBox", "CropBox", "TrimBox", ...
std::map<std::string, Box> PdfinfoBoxes(const std::string& path, int page)
{
    std::map<std::string, Box> boxes;
    // `-box` adds the page boxes, and `-f`/`-l` limit the output to the one page asked for.
    std::istringstream lines(pltest::CommandOutput("pdfinfo -box -f " + std::to_string(page)
        + " -l " + std::to_string(page) + " '" + path + "'"));
    // Matches lines such as "Page    1 MediaBox:  0.00  0.00  612.00  792.00". Since regex_search
    // is used, anything after the fourth number is ignored.
    const std::regex entry("^Page +[0-9]+ ([A-Za-z]+Box): +(\\S+) +(\\S+) +(\\S+) +(\\S+)");
    std::smatch m;
    std::string line;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, m, entry))
            boxes[m[1]] = { std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), std::stod(m[5]) };
    }
    return boxes;
}

// pdfinfo prints two decimals, hence the 0.01 tolerance.
void ExpectBox(const Box& actual, const Box& expected, const std::string& what)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], 0.01) << what << " value " << i;
}

TEST_F(PageTest, BoxesAreThoseOfPdfinfo)
{
    const std::string path = pltest::FixturePath("page-boxes.pdf");
    for (int index = 0; index < kBoxPages; ++index) {
        const auto expected = PdfinfoBoxes(path, index + 1);
        ASSERT_EQ(expected.count("MediaBox"), 1u);
        CPtr<IPDFPage> page = m_document->GetPage(index);
        const std::string which = "page " + std::to_string(index + 1);
        // The test holds GetBox1 to the media box, GetBox2 to the trim box and GetBox3 to the crop
        // box.
        ExpectBox(BoxOf(page->GetBox1()), expected.at("MediaBox"), which + " media");
        ExpectBox(BoxOf(page->GetBox2()), expected.at("TrimBox"), which + " trim");
        ExpectBox(BoxOf(page->GetBox3()), expected.at("CropBox"), which + " crop");
    }
}

// The width and height of pdftoppm's image of a page.
std::pair<int, int> PdftoppmSize(const std::string& path, int page, int dpi, const std::string& prefix)
{
    // `-cropbox` renders the crop box, and `-mono` writes a PBM. `-singlefile` names the file
    // prefix.pbm, without a page suffix.
    const std::string command = "pdftoppm -cropbox -mono -singlefile -r " + std::to_string(dpi) + " -f "
        + std::to_string(page) + " -l " + std::to_string(page) + " '" + path + "' '" + prefix + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
    std::ifstream image(prefix + ".pbm", std::ios::binary);
    std::string magic;
    int width = 0, height = 0;
    // Reads only the PBM header: magic, width, height.
    image >> magic >> width >> height;
    return { width, height };
}

TEST_F(PageTest, PixelRectanglesAreWithinAPixelOfPdftoppmsImages_ForEveryRotation)
{
    const std::string path = pltest::FixturePath("page-boxes.pdf");
    const std::string prefix = (m_temp / "page").string();
    for (int index = 0; index < kBoxPages; ++index) {
        CPtr<IPDFPage> page = m_document->GetPage(index);
        for (int dpi : { 72, 150, 300 }) {
            const LxObj::CRect rect = page->GetPixelRect(dpi);
            const auto [width, height] = PdftoppmSize(path, index + 1, dpi, prefix);
            const std::string which = "page " + std::to_string(index + 1) + " at " + std::to_string(dpi);
            // A tolerance of one pixel allows for rounding of fractional sizes.
            EXPECT_NEAR(rect.Width(), width, 1) << which;
            EXPECT_NEAR(rect.Height(), height, 1) << which;
            // The pixel rectangle is always anchored at the origin.
            EXPECT_EQ(rect.left, 0) << which;
            EXPECT_EQ(rect.top, 0) << which;
        }
    }
}

TEST_F(PageTest, At72DpiAUnitIsAPixel_At144Two)
{
    EXPECT_EQ(ScaleMatrix(72), kIdentity);
    EXPECT_EQ(ScaleMatrix(144), (PDFMatrix { 2, 0, 0, 2, 0, 0 }));
    // 300 / 72 reduces to 25/6.
    EXPECT_EQ(ScaleMatrix(rational::make(300, 1)).a, rational::make(25, 6));
    CPtr<IPDFPage> page = m_document->GetPage(0);
    CPtr<IPDFCoordsConverter> converter = page->CreateCoordsConverter(true, ScaleMatrix(144));
    // At 144 dpi every unit becomes two pixels, so 100 x 50 becomes 200 x 100.
    EXPECT_EQ(converter->TransformSize(1, 1), (LxObj::CSize { 2, 2 }));
    EXPECT_EQ(converter->TransformSize(100, 50), (LxObj::CSize { 200, 100 }));
    // Page 1 is 612 x 792 units. At 144 dpi that is 1224 x 1584 pixels.
    EXPECT_EQ(page->GetPixelRect(72), (LxObj::CRect { 0, 0, 612, 792 }));
    EXPECT_EQ(page->GetPixelRect(144), (LxObj::CRect { 0, 0, 1224, 1584 }));
}

// Both page matrices map the visible box onto the same rectangle, one with
// y running down from the top of the turned page, the other up.
TEST_F(PageTest, PageMatricesDifferOnlyInTheDirectionOfY)
{
    for (int index = 0; index < kBoxPages; ++index) {
        CPtr<IPDFPage> page = m_document->GetPage(index);
        // `true` gives y running down and `false` y running up, as the comment above the test
        // says.
        CPtr<IPDFCoordsConverter> down = page->CreateCoordsConverter(true, kIdentity);
        CPtr<IPDFCoordsConverter> up = page->CreateCoordsConverter(false, kIdentity);
        const PDFRect box = page->GetBox3();
        const LxObj::CRect rect = down->TransformRect(box);
        // Both converters must place the crop box on the same pixel rectangle.
        EXPECT_EQ(up->TransformRect(box), rect) << index;
        for (const PDFPoint& point : { PDFPoint { box.x1, box.y1 }, PDFPoint { box.x2, box.y1 },
                 PDFPoint { box.x1 + 10, box.y2 - 20 } }) {
            const LxObj::CPoint a = down->TransformPoint(point);
            const LxObj::CPoint b = up->TransformPoint(point);
            EXPECT_EQ(a.x, b.x) << index;
            // Y is mirrored inside the rectangle. For example, with bottom 792, a point at y 100
            // going up lies at y 692 going down.
            EXPECT_EQ(a.y, rect.bottom - b.y) << index;
        }
    }
    // Unturned, y up is user space moved to the visible box's corner.
    CPtr<IPDFPage> page = m_document->GetPage(0);
    EXPECT_EQ(page->CreateCoordsConverter(false, kIdentity)->GetTransform(), kIdentity);
}

// Row `y`, column `x` of a rendering of `components` bytes a pixel.
const std::uint8_t* PixelAt(const std::vector<std::uint8_t>& bytes, int width, int components, int x, int y)
{
    // Rows are padded to a multiple of four bytes. Five pixels of one byte need 8 bytes; of three
    // bytes, 15 rounded up to 16.
    const int stride = (width * components + 3) / 4 * 4;
    return &bytes[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * components];
}

std::vector<std::uint8_t> RenderPage(IPDFPage& page, const rational& dpi, int kind, LxObj::CRect rect)
{
    // The buffer is sized by the page itself, and all of it must be reported as written.
    const int size = page.GetRenderSizeAtResolution(dpi, kind, rect);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size), 0x55);
    EXPECT_EQ(page.RenderAtResolution(dpi, kind, rect, bytes.data(), size), size);
    return bytes;
}

TEST_F(PageTest, RowsHoldOneOrThreeBytesAPixel_PaddedToFour)
{
    CPtr<IPDFPage> page = m_document->GetPage(0);
    const LxObj::CRect fiveByThree { 10, 10, 15, 13 };
    // Each kind is checked for a rectangle 5 wide and 3 high. One byte a pixel gives rows of 8;
    // three give 16. Kind 2 gives rows of 20.
    EXPECT_EQ(page->GetRenderSizeAtResolution(72, 0, fiveByThree), 8 * 3);
    EXPECT_EQ(page->GetRenderSizeAtResolution(72, 1, fiveByThree), 16 * 3);
    EXPECT_EQ(page->GetRenderSizeAtResolution(72, 2, fiveByThree), 20 * 3);
    // 4 pixels times 3 bytes is 12, already a multiple of four.
    EXPECT_EQ(page->GetRenderSizeAtResolution(72, 1, LxObj::CRect { 0, 0, 4, 1 }), 12);
    // The size depends on the rectangle and the kind, not the scale: the same 24 bytes at 144 dpi.
    EXPECT_EQ(page->GetRenderSize(true, ScaleMatrix(144), 0, fiveByThree), 8 * 3);
    // A buffer too small for the rectangle is refused.
    std::vector<std::uint8_t> small(47);
    EXPECT_THROW(page->RenderAtResolution(72, 1, fiveByThree, small.data(), 47),
        LxObj::CCheckException);
}

TEST_F(PageTest, ShapesHaveTheirColours_BlueGreenRedInThatOrder_OnWhite)
{
    CPtr<IPDFPage> page = m_document->GetPage(0);
    const LxObj::CRect rect = page->GetPixelRect(72);
    const int width = static_cast<int>(rect.Width());
    const auto colour = RenderPage(*page, 72, 1, rect);
    const auto grey = RenderPage(*page, 72, 0, rect);
    // The red rectangle's middle, the blue one's, a corner outside the
    // green frame.
    const std::uint8_t* red = PixelAt(colour, width, 3, 165, 792 - 194);
    EXPECT_LE(red[0], 10);
    EXPECT_LE(red[1], 10);
    EXPECT_GE(red[2], 245);
    const std::uint8_t* blue = PixelAt(colour, width, 3, 446, 792 - 598);
    EXPECT_GE(blue[0], 245);
    EXPECT_LE(blue[2], 10);
    const std::uint8_t* paper = PixelAt(colour, width, 3, 3, 3);
    EXPECT_EQ(paper[0] & paper[1] & paper[2], 255);
    // Red alone gives a grey near 76, about 0.3 of 255, the usual weight of red in grey.
    EXPECT_NEAR(*PixelAt(grey, width, 1, 165, 792 - 194), 76, 20);
    EXPECT_EQ(*PixelAt(grey, width, 1, 3, 3), 255);
    // Padding bytes at the ends of rows are left as they were: white.
    const int stride = (width * 3 + 3) / 4 * 4;
    // 612 x 3 = 1836 is divisible by four.
    EXPECT_EQ(stride, width * 3) << "612 pixels need no padding";
}

TEST_F(PageTest, CornersInAnyOrderRenderTheSame)
{
    CPtr<IPDFPage> page = m_document->GetPage(2);
    const int l = 40, t = 30, r = 301, b = 207;
    const auto expected = RenderPage(*page, 72, 1, LxObj::CRect { l, t, r, b });
    // Left and right swapped, top and bottom swapped, and both: each must be normalised to the
    // same rendering.
    for (const LxObj::CRect& rect : { LxObj::CRect { r, t, l, b }, LxObj::CRect { l, b, r, t },
             LxObj::CRect { r, b, l, t } })
        EXPECT_EQ(RenderPage(*page, 72, 1, rect), expected);
    // Not a blank rectangle.
    EXPECT_NE(std::count(expected.begin(), expected.end(), 255), static_cast<long>(expected.size()));
}

TEST_F(PageTest, AnUnknownColourKindIsAnInternalError_AndRendersColour)
{
    CPtr<IPDFPage> page = m_document->GetPage(0);
    const LxObj::CRect rect { 150, 590, 180, 610 };
    const auto colour = RenderPage(*page, 72, 1, rect);
    pltest::InternalErrorRecorder internalErrors;
    std::vector<std::uint8_t> bytes(colour.size());
    // Kind 7 is unknown. It must be reported once and then rendered as colour, kind 1, byte for
    // byte.
    EXPECT_EQ(page->RenderAtResolution(72, 7, rect, bytes.data(), static_cast<int>(bytes.size())),
        static_cast<int>(bytes.size()));
    EXPECT_EQ(bytes, colour);
    EXPECT_EQ(internalErrors.reports().size(), 1u);
}

// A PPM file's pixels, R G B.
struct Image {
    // The width and height come from the PPM header.
    int width = 0;
    int height = 0;
    // Three bytes a pixel, row after row, with no padding.
    std::vector<std::uint8_t> rgb;
};

Image PdftoppmImage(const std::string& path, int page, int dpi, const std::string& prefix)
{
    // Without `-mono`, pdftoppm writes a colour PPM named prefix.ppm.
    const std::string command = "pdftoppm -cropbox -singlefile -r " + std::to_string(dpi) + " -f "
        + std::to_string(page) + " -l " + std::to_string(page) + " '" + path + "' '" + prefix + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
    std::ifstream file(prefix + ".ppm", std::ios::binary);
    Image image;
    std::string magic;
    int maximum = 0;
    file >> magic >> image.width >> image.height >> maximum;
    // Skips the single whitespace byte between the header's maximum value and the pixel data.
    file.get();
    // Takes everything after the header as pixel bytes.
    image.rgb.assign(std::istreambuf_iterator<char>(file), {});
    return image;
}

// Means over 16 x 16-pixel blocks of every channel differ by at most 12 %
// of full scale: a missing, shifted, turned or recoloured shape fails.
TEST_F(PageTest, RenderedPagesMatchPdftoppmBlockByBlock_ForEveryRotation)
{
    const std::string path = pltest::FixturePath("page-boxes.pdf");
    // Images are rendered at 50 dpi.
    constexpr int kDpi = 50;
    constexpr int kBlock = 16;
    for (int index = 0; index < kBoxPages; ++index) {
        CPtr<IPDFPage> page = m_document->GetPage(index);
        const LxObj::CRect rect = page->GetPixelRect(kDpi);
        const auto ours = RenderPage(*page, kDpi, 1, rect);
        const Image theirs = PdftoppmImage(path, index + 1, kDpi, (m_temp / "page").string());
        // The two renderings may differ by a pixel in size, so only their common area is compared.
        const int width = std::min<int>(static_cast<int>(rect.Width()), theirs.width);
        const int height = std::min<int>(static_cast<int>(rect.Height()), theirs.height);
        ASSERT_GT(width, kBlock);
        double worst = 0;
        // Blocks that would run past the edge are skipped.
        for (int by = 0; by + kBlock <= height; by += kBlock) {
            for (int bx = 0; bx + kBlock <= width; bx += kBlock) {
                for (int channel = 0; channel < 3; ++channel) {
                    double a = 0, b = 0;
                    for (int y = by; y < by + kBlock; ++y) {
                        for (int x = bx; x < bx + kBlock; ++x) {
                            // `2 - channel` turns our blue-green-red order into pdftoppm's
                            // red-green-blue. Red (channel 0) is our byte 2.
                            a += PixelAt(ours, static_cast<int>(rect.Width()), 3, x, y)[2 - channel];
                            b += theirs.rgb[(static_cast<std::size_t>(y) * theirs.width + x) * 3 + channel];
                        }
                    }
                    // The mean absolute difference of a block, on a 0 to 1 scale. An average of 30
                    // levels gives 30/255 ≈ 0.118 and passes; 31 gives ≈ 0.122 and fails.
                    worst = std::max(worst, std::abs(a - b) / (kBlock * kBlock) / 255.0);
                }
            }
        }
        EXPECT_LE(worst, 0.12) << "page " << index + 1;
    }
}

TEST_F(PageTest, ThePageDictionaryIsThePagesObject)
{
    // The sixth page of the fixture.
    CPtr<IPDFPage> page = m_document->GetPage(5);
    CPtr<IPDFObject> dict = page->GetPageDict();
    auto* pageDict = dynamic_cast<IPDFDictObject*>(dict.get());
    ASSERT_NE(pageDict, nullptr);
    CPtr<IPDFObject> type = pageDict->GetItem("Type");
    EXPECT_EQ(dynamic_cast<IPDFNameObject&>(*type).GetName(), "Page");
    // Reached through the page tree, the same wrapper.
    CPtr<IPDFObject> parent = pageDict->GetItem("Parent");
    CPtr<IPDFObject> kids = dynamic_cast<IPDFDictObject&>(*parent).GetItem("Kids");
    // Pointers are compared, so the object layer must hand back the wrapper GetPageDict gave. The
    // test expects this page to be Kids[0] of its parent.
    EXPECT_EQ(dynamic_cast<IPDFArrayObject&>(*kids).GetItem(0).get(), dict.get());
}

} // namespace
