// The bridge's pages, document information, text strings and identifiers,
// with the bridge loaded directly.
#include "LoadedBridgeTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace PdfBridge;

namespace {

std::string Fixture(const char* name)
{
    return std::string(PL_PDF_FIXTURES) + "/" + name;
}

class BridgePagesTest : public LoadedBridgeTest {
protected:
    BridgeHandle Open(const char* fixture)
    {
        BridgeHandle document = 0;
        EXPECT_EQ(m_bridge->OpenDocument(Fixture(fixture).c_str(), nullptr, "", &document), kOk);
        return document;
    }
};

// Acquiring the same page twice returns the same handle, and the page stays usable until it has
// been released as often as it was acquired. After the last release the handle answers kBadObject,
// and a later acquire hands out a new number rather than the old one. Closing the document also
// ends every page handle it gave out, however many acquisitions are still open.
TEST_F(BridgePagesTest, APageKeepsItsHandleWhileAcquired_AndGoesWithItsLastRelease)
{
    const BridgeHandle document = Open("three-pages.pdf");
    BridgeHandle first = 0, again = 0, other = 0, fresh = 0;
    ASSERT_EQ(m_bridge->AcquirePage(document, 1, &first), kOk);
    ASSERT_EQ(m_bridge->AcquirePage(document, 1, &again), kOk);
    ASSERT_EQ(m_bridge->AcquirePage(document, 2, &other), kOk);
    EXPECT_EQ(again, first);
    EXPECT_NE(other, first);
    EXPECT_NE(first, document);
    EXPECT_EQ(m_bridge->ReleasePage(first), kOk);
    FixedRect box;
    EXPECT_EQ(m_bridge->GetPageBox1(first, &box), kOk) << "acquired once more";
    EXPECT_EQ(m_bridge->ReleasePage(first), kOk);
    EXPECT_EQ(m_bridge->GetPageBox1(first, &box), kBadObject);
    EXPECT_EQ(m_bridge->ReleasePage(first), kBadObject);
    ASSERT_EQ(m_bridge->AcquirePage(document, 1, &fresh), kOk);
    EXPECT_NE(fresh, first) << "handles are not reused";
    // Closing the document drops its pages, however often acquired.
    EXPECT_EQ(m_bridge->CloseDocument(document), kOk);
    EXPECT_EQ(m_bridge->ReleasePage(other), kBadObject);
    EXPECT_EQ(m_bridge->GetPageBox3(fresh, &box), kBadObject);
}

// Page indices start at zero, so in a one-page document index 1 is already past the end, and -1 is
// refused as well. An index that is out of range is a bad argument, while an unknown handle is a
// bad object. A document handle passed where a page is expected counts as an unknown object.
TEST_F(BridgePagesTest, PagesOutsideTheDocumentAndUnknownDocumentsAreRefused)
{
    const BridgeHandle document = Open("one-page.pdf");
    BridgeHandle page = 0;
    EXPECT_EQ(m_bridge->AcquirePage(document, 1, &page), kBadArgument);
    EXPECT_EQ(m_bridge->AcquirePage(document, -1, &page), kBadArgument);
    EXPECT_EQ(m_bridge->AcquirePage(document + 1000, 0, &page), kBadObject);
    EXPECT_EQ(m_bridge->ReleasePage(document), kBadObject) << "a document is no page";
}

// Each case pairs a label, the raw bytes of a PDF text string and the UTF-16 units the bridge is
// expected to produce from them.
struct TextCase {
    const char* name;
    std::string bytes;
    std::u16string text;
};

TEST_F(BridgePagesTest, TextStringsOfEveryEncodingBecomeUtf16)
{
    const TextCase cases[] = {
        { "PDFDocEncoding", "Caf\xe9 \x84 \x92", u"Caf\u00e9 \u2014 \u2122" },
        { "UTF-16BE with a surrogate pair", std::string("\xfe\xff\x00\x41\xd8\x34\xdd\x1e", 8),
            u"A\U0001d11e" },
        { "UTF-16BE ends at a zero unit", std::string("\xfe\xff\x00\x41\x00\x00\x00\x42", 8), u"A" },
        { "UTF-8 after its mark", "\xef\xbb\xbf" "\xc5\xbe\xf0\x9d\x84\x9e", u"\u017e\U0001d11e" },
        { "malformed UTF-8", "\xef\xbb\xbf" "a\xc0\x80" "b\xe2\x82", u"a\ufffd\ufffd" "b\ufffd" },
        { "empty", "", u"" },
        { "empty UTF-16", "\xfe\xff", u"" },
    };
    for (const TextCase& c : cases) {
        // TextToUnicode takes no length and reads up to a terminator. Two zero bytes are appended
        // so that the UTF-16 cases also end on a whole zero unit.
        std::string zeroEnded = c.bytes + std::string(2, '\0');
        const auto* text = reinterpret_cast<const std::uint8_t*>(zeroEnded.data());
        std::int32_t count = 0;
        // The first call passes no buffer and gets back the number of UTF-16 units, without
        // counting the terminator.
        ASSERT_EQ(m_bridge->TextToUnicode(text, nullptr, &count), kOk) << c.name;
        EXPECT_EQ(count, static_cast<std::int32_t>(c.text.size())) << c.name;
        // The buffer is one unit longer than the count and is filled with '#'. That way the check
        // below sees both the terminator and that nothing is written past it.
        std::u16string out(static_cast<std::size_t>(count) + 1, u'#');
        std::int32_t capacity = count + 1;
        ASSERT_EQ(m_bridge->TextToUnicode(text, out.data(), &capacity), kOk) << c.name;
        EXPECT_EQ(out, c.text + u'\0') << c.name;
        // On return the capacity holds the number of units written, not counting the terminator.
        EXPECT_EQ(capacity, count) << c.name;
    }
    // A buffer too short takes what fits and its end.
    const auto* text = reinterpret_cast<const std::uint8_t*>("abcdef");
    char16_t out[4] = { u'#', u'#', u'#', u'#' };
    // With room for three units, the bridge writes "ab" and a terminator into the first three,
    // leaves the fourth '#' untouched and reports 2 units.
    std::int32_t capacity = 3;
    ASSERT_EQ(m_bridge->TextToUnicode(text, out, &capacity), kOk);
    EXPECT_EQ(std::u16string(out, 4), std::u16string(u"ab\0#", 4));
    EXPECT_EQ(capacity, 2);
}

// Information values come back as the raw bytes of the string, not converted to UTF-16. The title
// is compared byte for byte with the string stored in the fixture.
TEST_F(BridgePagesTest, InformationValuesTellTheirLength_AndEndWithTwoZerosWhereThereIsRoom)
{
    const BridgeHandle document = Open("info.pdf");
    std::int32_t size = 0;
    // Passing no buffer reports the value's length in bytes, without any terminator.
    ASSERT_EQ(m_bridge->GetInfoValue(document, "Title", nullptr, &size), kOk);
    const std::string title = "Caf\xe9 \x84 Men\x92 (1)";
    EXPECT_EQ(size, static_cast<std::int32_t>(title.size()));
    std::vector<std::uint8_t> buffer(title.size() + 4, 0x77);
    // The size given is the title length plus two, so there is room for exactly the two trailing
    // zeros. Byte title.size()+2 must keep its 0x77 filler.
    size = static_cast<std::int32_t>(title.size()) + 2;
    ASSERT_EQ(m_bridge->GetInfoValue(document, "Title", buffer.data(), &size), kOk);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<long>(title.size())), title);
    EXPECT_EQ(buffer[title.size()], 0);
    EXPECT_EQ(buffer[title.size() + 1], 0);
    EXPECT_EQ(buffer[title.size() + 2], 0x77) << "nothing beyond the size given";
    // Room for part of the value only.
    std::vector<std::uint8_t> small(4, 0x77);
    // With a size of 3 only the first three bytes are copied and no terminator is written. The
    // fourth byte of the four-byte buffer keeps 0x77.
    size = 3;
    ASSERT_EQ(m_bridge->GetInfoValue(document, "Title", small.data(), &size), kOk);
    EXPECT_EQ(std::string(small.begin(), small.end()), "Caf\x77");
    // A key that exists with an empty value and a key that is absent both succeed with a size of
    // 0.
    for (const char* key : { "Subject", "Missing" }) {
        size = 0;
        ASSERT_EQ(m_bridge->GetInfoValue(document, key, nullptr, &size), kOk);
        EXPECT_EQ(size, 0) << key;
    }
    EXPECT_EQ(m_bridge->GetInfoValue(document + 1000, "Title", nullptr, &size), kBadObject);
}

TEST_F(BridgePagesTest, DocumentBytesAreTheTrailersIdentifiers)
{
    const BridgeHandle document = Open("info.pdf");
    const std::vector<std::uint8_t> expected[] = {
        { 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff },
        { 0xff, 0xee, 0xdd, 0xcc, 0xbb, 0xaa, 0x99, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00 },
    };
    // Selectors 0 and 1 each pick one of the trailer's two 16-byte identifiers. Any other
    // selector, such as 2 below, is a bad argument.
    for (int selector = 0; selector < 2; ++selector) {
        std::int32_t length = 0;
        // A query with no buffer and a capacity of 0 reports the full 16 bytes.
        ASSERT_EQ(m_bridge->GetDocumentBytes(document, selector, nullptr, 0, &length), kOk);
        ASSERT_EQ(length, 16);
        std::vector<std::uint8_t> bytes(16);
        ASSERT_EQ(m_bridge->GetDocumentBytes(document, selector, bytes.data(), 16, &length), kOk);
        EXPECT_EQ(bytes, expected[selector]);
        // With a capacity of 5 the copy is cut short, and the reported length is the 5 bytes
        // copied rather than the 16 available.
        ASSERT_EQ(m_bridge->GetDocumentBytes(document, selector, bytes.data(), 5, &length), kOk);
        EXPECT_EQ(length, 5);
    }
    std::int32_t length = 0;
    EXPECT_EQ(m_bridge->GetDocumentBytes(document, 2, nullptr, 0, &length), kBadArgument);
}

TEST_F(BridgePagesTest, DrawingSizesRefusalsAndUntouchedPadding)
{
    const BridgeHandle document = Open("page-boxes.pdf");
    BridgeHandle page = 0;
    ASSERT_EQ(m_bridge->AcquirePage(document, 0, &page), kOk);
    FixedMatrix matrix;
    ASSERT_EQ(m_bridge->GetPageMatrixFlipped(page, &matrix), kOk);
    // Pixels 0 <= x < 3 and 10 <= y < 12 (y0 = 12 >= y1 = 10).
    const FixedRect rect { 0, 12 << 16, 3 << 16, 10 << 16 };
    std::int32_t size = 0;
    // A query with no buffer returns the size the drawing needs. With the sixth argument at 1,
    // each of the two rows takes 12 bytes, giving 24.
    ASSERT_EQ(m_bridge->DrawPageToBuffer(page, 2, &matrix, 0, 0, 1, &rect, nullptr, &size), kOk);
    EXPECT_EQ(size, 12 * 2);
    std::vector<std::uint8_t> bytes(24, 0xFF);
    // Bytes 9–11 and 21–23 are row padding, set to 0x77 to show whether the bridge touches them.
    // The pixel bytes start as 0xFF.
    bytes[9] = bytes[10] = bytes[11] = 0x77;
    bytes[21] = bytes[22] = bytes[23] = 0x77;
    // A buffer declared one byte short of the 24 needed is refused outright; nothing is drawn into
    // part of it.
    size = 23;
    EXPECT_EQ(m_bridge->DrawPageToBuffer(page, 2, &matrix, 0, 0, 1, &rect, bytes.data(), &size),
        kBadArgument);
    size = 24;
    ASSERT_EQ(m_bridge->DrawPageToBuffer(page, 2, &matrix, 0, 0, 1, &rect, bytes.data(), &size), kOk);
    EXPECT_EQ(size, 24);
    EXPECT_EQ(bytes[9], 0x77) << "padding left as it was";
    EXPECT_EQ(bytes[23], 0x77);
    EXPECT_EQ(bytes[0], 0xFF) << "white paper where nothing is painted";
    size = 0;
    // The sixth argument accepts 0 through 2 in this test, and 3 is refused. Both 1 and 2 need 24
    // bytes for this rectangle.
    EXPECT_EQ(m_bridge->DrawPageToBuffer(page, 2, &matrix, 0, 0, 3, &rect, nullptr, &size), kBadArgument);
    EXPECT_EQ(m_bridge->DrawPageToBuffer(page, 2, &matrix, 0, 0, 2, &rect, nullptr, &size), kOk);
    EXPECT_EQ(size, 12 * 2);
    // 0x7FFF0000 is 32767.0 in 16.16 fixed point. A 32767 × 32767 area at this row layout needs
    // more than 32767 × 32767 × 3 bytes, which is beyond an int32 size, so it is refused.
    const FixedRect huge { 0, 0x7FFF0000, 0x7FFF0000, 0 };
    EXPECT_EQ(m_bridge->DrawPageToBuffer(page, 2, &matrix, 0, 0, 1, &huge, nullptr, &size), kBadArgument);
    EXPECT_EQ(m_bridge->DrawPageToBuffer(document, 2, &matrix, 0, 0, 1, &rect, nullptr, &size), kBadObject);
}

// MuPDF reads every annotation and link of a page as it loads it; on the
// index pages of a manual that is most of the work. Boxes, matrices and
// content need the page dictionary alone.
TEST_F(BridgePagesTest, BoxesMatricesAndContentLeaveTheLinksUnread_DrawingReadsThem)
{
    const BridgeHandle document = Open("many-links.pdf");
    // Heap use is measured after opening, so that "read" below counts only what acquiring the
    // page, its boxes, its matrices and its content cost.
    const std::int64_t opened = m_heap.GetBytesInUse();
    BridgeHandle page = 0;
    ASSERT_EQ(m_bridge->AcquirePage(document, 0, &page), kOk);
    FixedRect media, trim, visible;
    ASSERT_EQ(m_bridge->GetPageBox1(page, &media), kOk);
    ASSERT_EQ(m_bridge->GetPageBox2(page, &trim), kOk);
    ASSERT_EQ(m_bridge->GetPageBox3(page, &visible), kOk);
    EXPECT_EQ(media.right, 612 << 16);
    EXPECT_EQ(visible.top, 792 << 16);
    FixedMatrix down, up;
    ASSERT_EQ(m_bridge->GetPageMatrixFlipped(page, &down), kOk);
    ASSERT_EQ(m_bridge->GetPageMatrix(page, &up), kOk);
    BridgeHandle content = 0;
    ASSERT_EQ(m_bridge->AcquirePageContent(page, &content), kOk);
    ASSERT_EQ(m_bridge->ReleasePageContent(page), kOk);
    // This is everything the page acquisition, the three boxes, both matrices and the content
    // handle left on the heap.
    const std::int64_t read = m_heap.GetBytesInUse() - opened;

    // Grey pixels 0 <= x < 2, 0 <= y < 2: two rows of four bytes.
    const FixedRect rect { 0, 2 << 16, 2 << 16, 0 };
    std::vector<std::uint8_t> bytes(8, 0xFF);
    std::int32_t size = 8;
    const std::int64_t beforeDrawing = m_heap.GetBytesInUse();
    ASSERT_EQ(m_bridge->DrawPageToBuffer(page, 2, &down, 0, 0, 0, &rect, bytes.data(), &size), kOk);
    const std::int64_t drawn = m_heap.GetBytesInUse() - beforeDrawing;
    // 2,000 links of some hundred bytes each against a page dictionary and
    // one line of text.
    EXPECT_GT(drawn, 2000 * 100) << "drawing loads the page with its links";
    // The lighter operations together must cost less than a quarter of what the drawing cost.
    EXPECT_LT(read * 4, drawn) << "the boxes and content read " << read << " bytes";
    // The loaded page is kept for the next drawing and goes with the page.
    EXPECT_EQ(m_bridge->DrawPageToBuffer(page, 2, &down, 0, 0, 0, &rect, bytes.data(), &size), kOk);
    // The second drawing reuses the page kept by the first, so heap use does not rise above where
    // the first drawing left it.
    EXPECT_LE(m_heap.GetBytesInUse(), beforeDrawing + drawn);
    EXPECT_EQ(m_bridge->ReleasePage(page), kOk);
    // Releasing the page hands back at least part of what the drawing kept on the heap.
    EXPECT_LT(m_heap.GetBytesInUse(), beforeDrawing + drawn);
}

TEST_F(BridgePagesTest, BoxesAndMatricesOfTurnedPages)
{
    const BridgeHandle document = Open("page-boxes.pdf");
    BridgeHandle page = 0;
    // Page 4: media box -100 -200 400 500, trim box -50 -150 350 450, /Rotate 270.
    ASSERT_EQ(m_bridge->AcquirePage(document, 3, &page), kOk);
    FixedRect media, trim, visible;
    ASSERT_EQ(m_bridge->GetPageBox1(page, &media), kOk);
    ASSERT_EQ(m_bridge->GetPageBox2(page, &trim), kOk);
    ASSERT_EQ(m_bridge->GetPageBox3(page, &visible), kOk);
    EXPECT_EQ(media.left, -100 << 16);
    EXPECT_EQ(media.bottom, -200 << 16);
    EXPECT_EQ(trim.right, 350 << 16);
    // The visible box's top equals the media box's 500, not the trim box's 450.
    EXPECT_EQ(visible.top, 500 << 16);
    FixedMatrix down, up;
    ASSERT_EQ(m_bridge->GetPageMatrixFlipped(page, &down), kOk);
    ASSERT_EQ(m_bridge->GetPageMatrix(page, &up), kOk);
    // Turned by 270 degrees clockwise, that is 90 counter-clockwise: the
    // page's lower left corner comes to the lower right, its upper right
    // corner to the upper left.
    const auto map = [](const FixedMatrix& m, double x, double y) {
        return std::make_pair((m.a / 65536.0) * x + (m.c / 65536.0) * y + m.h / 65536.0,
            (m.b / 65536.0) * x + (m.d / 65536.0) * y + m.v / 65536.0);
    };
    // The media box is 500 wide and 700 high, so after turning it occupies 700 × 500. In the
    // flipped matrix y grows downward: the lower-left corner (-100, -200) lands at (700, 500), and
    // the upper-right corner (400, 500) lands at the origin.
    EXPECT_EQ(map(down, -100, -200), std::make_pair(700.0, 500.0));
    EXPECT_EQ(map(down, 400, 500), std::make_pair(0.0, 0.0));
    // The unflipped matrix has the same x values, with y measured upward instead: (-100, -200)
    // goes to (700, 0) and (400, 500) goes to (0, 500).
    EXPECT_EQ(map(up, -100, -200), std::make_pair(700.0, 0.0));
    EXPECT_EQ(map(up, 400, 500), std::make_pair(0.0, 500.0));
}

} // namespace
