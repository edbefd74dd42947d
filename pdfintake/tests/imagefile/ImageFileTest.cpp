/*
 * Tests the bitmap file that CPDFImageFileCreatorImpl builds from a page, rendered in horizontal
 * bands sized by memory. The first tests cover the free functions that set the memory budget, turn
 * a resolution into pixels per metre and cut the page into bands. The rest wrap a FakePage in a
 * creator through `creator`, open files with CreateFile, read them with ReadWhole and compare the
 * bytes with the header fields and FakePage::Expected. The page's `renders` map counts how often
 * each band is drawn. ScopedPhysicalMemory fixes the memory the budget sees, and so the band
 * height.
 */
#include "FakePage.h"
#include "PDFImageFile.h"

#include "lxobj/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using LxObj::CPtr;
using LxObj::CRect;
using LxObj::rational;
using PdfIntake::BandRecord;
using PdfIntake::CPDFImageFileCreatorImpl;
using pdftest::FakePage;
using pdftest::ScopedPhysicalMemory;

constexpr std::int64_t MiB = 1 << 20;

// Reads `size` bytes from `offset` as a little-endian number, taking the highest byte first and
// shifting left 8 bits each step; for example, the bytes 0x36, 0x04, 0, 0 give 0x436, which is
// 1078.
std::uint32_t le(const std::vector<std::uint8_t>& bytes, std::size_t offset, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | bytes[offset + static_cast<std::size_t>(i)];
    return value;
}

// The name and first parameter of the named error that `action` raises.
template<typename Action> std::pair<std::u16string, std::u16string> checkError(Action action)
{
    // Returns an empty pair when `action` raises nothing, which SizeLimits reads as the page
    // fitting. Exceptions other than CCheckException pass through to the test.
    try {
        action();
    } catch (const LxObj::CCheckException& error) {
        return {error.GetName().str(), error.GetParameter(0).str()};
    }
    return {};
}

CPtr<CPDFImageFileCreatorImpl> creator(FakePage* page, int dpi, int kind)
{
    // The resolution is the whole number `dpi` as a rational. Construction alone runs the size and
    // validity checks, so tests that only expect an error never call CreateFile.
    return CPtr<CPDFImageFileCreatorImpl>(new CPDFImageFileCreatorImpl(page, rational(dpi), kind));
}

TEST(RasterLayout, BudgetIsAnEighthOfMemoryWithinSixteenAndOneHundredTwentyEightMiB)
{
    // A budget is an eighth of memory, clamped: 512 MiB gives 64 MiB; 64 MiB gives 8 MiB, raised
    // to the 16 MiB floor; 4096 MiB gives 512 MiB, cut to the 128 MiB cap; 0 gives the floor; 1000
    // MiB gives 125 MiB, inside the range.
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {512 * MiB, 64 * MiB}, {64 * MiB, 16 * MiB}, {4096 * MiB, 128 * MiB},
        {0, 16 * MiB}, {1024 * MiB + 7, 128 * MiB}, {1000 * MiB, 125 * MiB}};
    for (const auto& [memory, budget] : cases)
        EXPECT_EQ(PdfIntake::RasterMemoryBudget(memory), budget) << memory;
}

TEST(RasterLayout, PixelsPerMetreRoundsHalvesUp)
{
    // The result is dpi / 0.0254 rounded: 300 gives 11811.02, so 11811; 72 gives 2834.6, so 2835;
    // 127/5 is exactly 1000. 127/10000 is exactly 0.5 and rounds up to 1, while 127/20000 is 0.25
    // and gives 0.
    const std::pair<rational, std::int32_t> cases[] = {{rational(300), 11811}, {rational(72), 2835},
        {rational(150), 5906}, {rational(100), 3937}, {rational::make(127, 5), 1000},
        {rational::make(1, 20000), 0}, {rational::make(127, 10000), 1}, {rational::make(127, 20000), 0}};
    for (const auto& [dpi, ppm] : cases)
        EXPECT_EQ(PdfIntake::PixelsPerMetre(dpi), ppm) << dpi.numerator() << "/" << dpi.denominator();
}

TEST(RasterLayout, BandsHalveUntilTheyFitAndTheLastEndsWithThePage)
{
    const std::int64_t budget = 16 * MiB;
    const std::int64_t rowBytes = 4000;
    // A band of `rows` rows takes 4000 bytes a row. 5000 rows are 20,000,000 bytes, over
    // 16,777,216, so the height halves once to 2500 rows of 10 MB.
    const auto size = [&](std::int32_t rows) { return rows * rowBytes; };
    // 5000 rows of 20 MB: two bands of 2500 rows.
    EXPECT_EQ(PdfIntake::ChooseBandHeight(5000, 5000 * rowBytes, budget, size), 2500);
    // Each record holds the start and end byte, then the start and end row. Bytes count from zero,
    // so the second band starts where the first ends.
    EXPECT_EQ(PdfIntake::LayOutBands(0, 5000, 2500, rowBytes),
        (std::vector<BandRecord>{{0, 10000000, 0, 2500}, {10000000, 20000000, 2500, 5000}}));
    // 5001 rows: bands of 2501 rows, the second one row shorter.
    EXPECT_EQ(PdfIntake::ChooseBandHeight(5001, 5001 * rowBytes, budget, size), 2501);
    EXPECT_EQ(PdfIntake::LayOutBands(0, 5001, 2501, rowBytes),
        (std::vector<BandRecord>{{0, 10004000, 0, 2501}, {10004000, 20004000, 2501, 5001}}));
    // Within the budget: one band; rows counted from the rectangle's top.
    EXPECT_EQ(PdfIntake::ChooseBandHeight(4000, 4000 * rowBytes, budget, size), 4000);
    // Rows -3 to 1 are 4 rows of 8 bytes, 32 bytes. The byte range starts at 0 while the row range
    // keeps the rectangle's own top.
    EXPECT_EQ(PdfIntake::LayOutBands(-3, 4, 4, 8), (std::vector<BandRecord>{{0, 32, -3, 1}}));
    // Halving stops at one row.
    const auto huge = [&](std::int32_t rows) { return rows * (budget + 1); };
    // Even one row exceeds the budget, so halving reaches a single row that still does not fit and
    // gives 0. ARowBeyondTheBudgetIsTooBig shows the creator raising ERR_PDF_TOO_BIG_IMAGE for
    // this.
    EXPECT_EQ(PdfIntake::ChooseBandHeight(3, 3 * (budget + 1), budget, huge), 0);
    EXPECT_EQ(PdfIntake::ChooseBandHeight(1, budget + 1, budget, huge), 0);
}

TEST(RasterFile, HeadersOfGreyAndColour)
{
    struct Case {
        int kind;
        int dpi;
        std::uint32_t headerSize;
        std::uint32_t bits;
        std::uint32_t ppm;
    };
    // The grey header is 54 bytes plus a palette of 256 four-byte entries (1078), at 8 bits a
    // pixel. The colour header has no palette (54), at 24 bits a pixel.
    for (const Case& c : {Case{0, 300, 1078, 8, 11811}, Case{1, 72, 54, 24, 2835}}) {
        // A width of 33 pads grey rows from 33 to 36 bytes and colour rows from 99 to 100, so the
        // padding bytes are checked too.
        CPtr<FakePage> holder(new FakePage(CRect{0, 0, 33, 20}));
        FakePage& page = *holder;
        const auto made = creator(&page, c.dpi, c.kind);
        EXPECT_EQ(made->GetImageSize(), (LxObj::CSize{33, 20}));
        // The creator asks the page for its pixel rectangle at the resolution it was given.
        EXPECT_EQ(page.lastResolution, rational(c.dpi));
        auto file = made->CreateFile();
        const std::int64_t pixelBytes = page.RowBytes(c.kind) * 20;
        ASSERT_EQ(file->GetLength(), c.headerSize + pixelBytes);
        const std::vector<std::uint8_t> bytes = pdftest::ReadWhole(*file, 100000);
        ASSERT_EQ(bytes.size(), c.headerSize + pixelBytes);
        // The 14-byte file header is followed by the 40-byte info header, all little-endian: file
        // size, reserved zero, pixel offset, info size, width, then a negative height because rows
        // run top first.
        EXPECT_EQ(bytes[0], 'B');
        EXPECT_EQ(bytes[1], 'M');
        EXPECT_EQ(le(bytes, 2, 4), c.headerSize + pixelBytes);
        EXPECT_EQ(le(bytes, 6, 4), 0u);
        EXPECT_EQ(le(bytes, 10, 4), c.headerSize);
        EXPECT_EQ(le(bytes, 14, 4), 40u);
        EXPECT_EQ(le(bytes, 18, 4), 33u);
        EXPECT_EQ(static_cast<std::int32_t>(le(bytes, 22, 4)), -20);
        // One plane, then bits per pixel, no compression, image size left 0, equal horizontal and
        // vertical pixels per metre, and zero palette counts.
        EXPECT_EQ(le(bytes, 26, 2), 1u);
        EXPECT_EQ(le(bytes, 28, 2), c.bits);
        EXPECT_EQ(le(bytes, 30, 4), 0u);
        EXPECT_EQ(le(bytes, 34, 4), 0u);
        EXPECT_EQ(le(bytes, 38, 4), c.ppm);
        EXPECT_EQ(le(bytes, 42, 4), c.ppm);
        EXPECT_EQ(le(bytes, 46, 4), 0u);
        EXPECT_EQ(le(bytes, 50, 4), 0u);
        // Grey palette entry i is the bytes i, i, i, 0, which read little-endian as i * 0x010101.
        for (std::uint32_t i = 0; c.kind == 0 && i < 256; ++i)
            ASSERT_EQ(le(bytes, 54 + 4 * i, 4), i * 0x010101u) << i;
        const std::vector<std::uint8_t> pixels(bytes.begin() + c.headerSize, bytes.end());
        EXPECT_EQ(pixels, page.Expected(c.kind));
    }
}

class RasterFileBands : public ::testing::Test {
protected:
    // 64 MiB of memory: a budget of 16 MiB, so that a grey page of 4000 x
    // 9000 pixels (36 MB) is cut into four bands of 2250 rows.
    ScopedPhysicalMemory memory{64 * MiB};
    CPtr<FakePage> page{new FakePage(CRect{0, 0, 4000, 9000})};
};

TEST_F(RasterFileBands, EveryReadSizeGivesTheSameBytesAndRendersEachBandOnce)
{
    const auto made = creator(page.get(), 300, 0);
    // 9000 rows halve twice to 2250 rows (9 MB), four bands under the 16 MiB budget.
    ASSERT_EQ(made->GetBandHeight(), 2250);
    ASSERT_EQ(made->GetBands().size(), 4u);
    const int band = 2250 * 4000;
    // The header bytes come from a separate file, so the expected bytes are that header followed
    // by the page's pattern.
    std::vector<std::uint8_t> expected(1078);
    {
        auto file = made->CreateFile();
        ASSERT_EQ(file->Read(expected.data(), 1078), 1078);
    }
    const std::vector<std::uint8_t> pixels = page->Expected(0);
    expected.insert(expected.end(), pixels.begin(), pixels.end());
    // Reads start after the 1078 header bytes, so no chunk lines up with band edges. Sizes of 1
    // and 7 cut every band into pieces, band - 1 and band straddle the edges, 3 * band + 5 spans
    // several bands in one read, and the whole size reads everything at once.
    for (const int chunk : {1, 7, band - 1, band, 3 * band + 5, static_cast<int>(expected.size())}) {
        page->renders.clear();
        // A fresh creator each time, so that no band is cached at the start.
        const auto fresh = creator(page.get(), 300, 0);
        auto file = fresh->CreateFile();
        EXPECT_TRUE(pdftest::ReadWhole(*file, chunk) == expected) << "chunk " << chunk;
        // Each band is drawn exactly once, keyed by its first row, however many reads it is split
        // over.
        EXPECT_EQ(page->renders, (std::map<std::int32_t, int>{{0, 1}, {2250, 1}, {4500, 1}, {6750, 1}}))
            << "chunk " << chunk;
        EXPECT_EQ(file->GetPosition(), file->GetLength());
    }
}

TEST_F(RasterFileBands, SeeksWithinTheFileAndFailsOutsideIt)
{
    const auto made = creator(page.get(), 300, 0);
    auto file = made->CreateFile();
    const std::int64_t length = file->GetLength();
    // The length is the header plus 4000 bytes times 9000 rows.
    ASSERT_EQ(length, 1078 + 36000000);
    EXPECT_EQ(file->Seek(0, LxObj::CBaseFile::end), length);
    // At the end a read gives nothing.
    std::uint8_t bytes[16];
    EXPECT_EQ(file->Read(bytes, 16), 0);
    EXPECT_EQ(file->Seek(-16, LxObj::CBaseFile::current), length - 16);
    EXPECT_EQ(file->Read(bytes, 16), 16);
    EXPECT_EQ(std::memcmp(bytes, page->Expected(0).data() + 36000000 - 16, 16), 0);
    // 1078 + 4000 is the first byte of row 1, so it holds Pattern(1, 0).
    EXPECT_EQ(file->Seek(1078 + 4000, LxObj::CBaseFile::begin), 1078 + 4000);
    EXPECT_EQ(file->Read(bytes, 1), 1);
    EXPECT_EQ(bytes[0], FakePage::Pattern(1, 0));
    // Each offset lands outside 0..length: past the end, forward from the end, before the start,
    // or before the start counted from the end. INT64_MAX from position 5 would overflow the sum,
    // and must still fail.
    const std::pair<std::int64_t, int> outside[] = {
        {length + 1, LxObj::CBaseFile::begin}, {1, LxObj::CBaseFile::end}, {-1, LxObj::CBaseFile::begin},
        {-length - 1, LxObj::CBaseFile::end}, {INT64_MAX, LxObj::CBaseFile::current}};
    for (const auto& [offset, origin] : outside) {
        file->Seek(5, LxObj::CBaseFile::begin);
        try {
            file->Seek(offset, origin);
            ADD_FAILURE() << offset << " from " << origin;
        } catch (const LxObj::CFileException& error) {
            EXPECT_EQ(error.GetKind(), LxObj::CFileException::badSeek);
            EXPECT_EQ(error.GetPath(), LxObj::CUnicodeString(u"/docs/fake page.pdf"));
        }
        // After a failed seek the position is 0, not the 5 it held before.
        EXPECT_EQ(file->GetPosition(), 0);
    }
    // Origin 3 is none of begin, current or end, so it raises an internal error rather than a file
    // exception.
    EXPECT_THROW(file->Seek(0, 3), LxObj::CInternalError);
}

TEST_F(RasterFileBands, MemoryDecidesTheBands)
{
    // The budget is memory / 8 within 16..128 MiB. 64 MiB gives 16 MiB, so bands of 2250 rows (9
    // MB). 256 MiB gives 32 MiB, so 4500 rows (18 MB). At 512 MiB the 64 MiB budget holds the
    // whole 36 MB page, and the 128 MiB cap changes nothing.
    const std::pair<std::int64_t, std::int32_t> cases[] = {
        {64 * MiB, 2250}, {256 * MiB, 4500}, {512 * MiB, 9000}, {4096 * MiB, 9000}};
    for (const auto& [memory, bandHeight] : cases) {
        ScopedPhysicalMemory override(memory);
        EXPECT_EQ(creator(page.get(), 300, 0)->GetBandHeight(), bandHeight) << memory;
    }
}

TEST(RasterFile, RowCountsBandAsHalvesRoundedUp)
{
    ScopedPhysicalMemory memory(64 * MiB);
    // 5000 rows halve to 2500. 5001 rows halve, rounding up, to 2501, and the last band still ends
    // at row 5001 and byte 5001 * 4000, one row short.
    for (const auto& [rows, bandRows] : {std::pair{5000, 2500}, std::pair{5001, 2501}}) {
        CPtr<FakePage> page(new FakePage(CRect{0, 0, 4000, rows}));
        const auto made = creator(page.get(), 300, 0);
        EXPECT_EQ(made->GetBandHeight(), bandRows);
        ASSERT_EQ(made->GetBands().size(), 2u);
        EXPECT_EQ(made->GetBands()[1].endRow, rows);
        EXPECT_EQ(made->GetBands()[1].endByte, std::int64_t{rows} * 4000);
    }
}

TEST(RasterFile, SizeLimits)
{
    struct Case {
        CRect rect;
        int kind;
        bool fits;
    };
    // 32766 pixels fit in either direction and 32767 do not; the rectangle from -10 to 32757 is
    // 32767 wide. At 30000 x 30000, colour (2.7e9 pixel bytes) is too big while grey (9e8 bytes)
    // fits.
    const Case cases[] = {
        {{0, 0, 32766, 1}, 0, true},
        {{0, 0, 1, 32766}, 1, true},
        {{0, 0, 32767, 1}, 0, false},
        {{0, 0, 1, 32767}, 0, false},
        {{-10, 0, 32757, 1}, 0, false},
        {{0, 0, 30000, 30000}, 1, false},
        {{0, 0, 30000, 30000}, 0, true},
    };
    for (const Case& c : cases) {
        CPtr<FakePage> page(new FakePage(c.rect));
        const auto error = checkError([&] { creator(page.get(), 300, c.kind); });
        if (c.fits) {
            EXPECT_EQ(error.first, u"") << c.rect.right << " x " << c.rect.bottom;
        } else {
            EXPECT_EQ(error.first, u"ERR_PDF_TOO_BIG_IMAGE") << c.rect.right << " x " << c.rect.bottom;
            EXPECT_EQ(error.second, u"/docs/fake page.pdf");
        }
    }
}

TEST(RasterFile, EmptyPagesAndRenderSizesAreInvalidFiles)
{
    // These are a zero width, a zero height, and a right edge left of the left edge.
    const CRect empties[] = {{0, 0, 0, 10}, {0, 0, 10, 0}, {5, 5, 4, 9}};
    for (const CRect& rect : empties) {
        CPtr<FakePage> page(new FakePage(rect));
        EXPECT_EQ(checkError([&] { creator(page.get(), 300, 0); }).first, u"ERR_PDF_INVALID_PDF_FILE");
    }
    // A render size of zero or below from the page is an invalid file, and the error names the
    // document.
    for (const int size : {0, -5}) {
        CPtr<FakePage> page(new FakePage(CRect{0, 0, 10, 10}));
        page->renderSizeOverride = size;
        EXPECT_EQ(checkError([&] { creator(page.get(), 300, 0); }),
            std::make_pair(std::u16string(u"ERR_PDF_INVALID_PDF_FILE"), std::u16string(u"/docs/fake page.pdf")));
    }
}

TEST(RasterFile, ARowBeyondTheBudgetIsTooBig)
{
    ScopedPhysicalMemory memory(64 * MiB);
    for (const int rows : {1, 2, 3}) {
        CPtr<FakePage> page(new FakePage(CRect{0, 0, 10, rows}));
        // A row of 16 MiB + 4 bytes is over the 16 MiB budget, so no band height fits, whatever
        // the row count.
        page->rowBytesOverride = 16 * MiB + 4;
        EXPECT_EQ(checkError([&] { creator(page.get(), 300, 0); }).first, u"ERR_PDF_TOO_BIG_IMAGE") << rows;
    }
}

TEST(RasterFile, OnlyGreyAndColourAreMade)
{
    CPtr<FakePage> page(new FakePage(CRect{0, 0, 10, 10}));
    // Kinds other than 0 and 1 are refused before anything is rendered.
    for (const int kind : {-1, 2, 3})
        EXPECT_THROW(creator(page.get(), 300, kind), LxObj::CInternalError) << kind;
    EXPECT_EQ(page->renders.size(), 0u);
}

TEST(RasterFile, ABandRenderedShortIsAnError)
{
    CPtr<FakePage> page(new FakePage(CRect{0, 0, 10, 10}));
    // The fake reports 4 bytes fewer than it wrote. The 54 header bytes read without rendering,
    // and the first pixel byte renders the band and raises.
    page->shortBy = 4;
    const auto made = creator(page.get(), 300, 1);
    auto file = made->CreateFile();
    std::vector<std::uint8_t> bytes(54);
    EXPECT_EQ(file->Read(bytes.data(), 54), 54);
    EXPECT_THROW(file->Read(bytes.data(), 1), LxObj::CInternalError);
}

TEST(RasterFile, IsReadOnlyHoldsItsCreatorAndNothingAfterClose)
{
    CPtr<FakePage> page(new FakePage(CRect{0, 0, 10, 10}));
    auto made = creator(page.get(), 300, 0);
    // The test's holder and the creator each keep a reference to the page.
    EXPECT_EQ(page->GetRefCount(), 2);
    auto first = made->CreateFile();
    auto second = made->CreateFile();
    // The creator's own reference plus one for each open file. After `made` is cleared, the files
    // keep the creator alive.
    EXPECT_EQ(made->GetRefCount(), 3);
    made = nullptr;
    EXPECT_EQ(first->GetFileName(), LxObj::CUnicodeString(u"/docs/fake page.pdf"));
    std::uint8_t byte = 0;
    EXPECT_THROW(first->Write(&byte, 1), LxObj::CInternalError);
    EXPECT_THROW(first->SetLength(0), LxObj::CInternalError);
    EXPECT_THROW(first->Flush(), LxObj::CInternalError);
    first->Close();
    EXPECT_THROW(first->Read(&byte, 1), LxObj::CInternalError);
    second->Abort();
    // Close and Abort each drop the file's creator, and with it the creator's reference to the
    // page, leaving only the holder.
    EXPECT_EQ(page->GetRefCount(), 1);
    // The length stays known after the close.
    EXPECT_EQ(first->GetLength(), 1078 + 120);
}

} // namespace
