// A page and document made up in memory, whose rendering is a known pattern
// and counts its calls, for the raster file's tests.
#pragma once

#include "IPDFDocument.h"
#include "IPDFNameTree.h"
#include "IPDFObject.h"
#include "IPDFPage.h"

#include "lxobj/File.h"
#include "lxobj/MemoryManager.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace pdftest {

// Makes the machine's physical memory seem `bytes` while it lives.
class ScopedPhysicalMemory {
public:
    explicit ScopedPhysicalMemory(std::int64_t bytes) { LxObj::SetPhysicalMemoryForTest(bytes); }
    ~ScopedPhysicalMemory() { LxObj::SetPhysicalMemoryForTest(0); }
    ScopedPhysicalMemory(const ScopedPhysicalMemory&) = delete;
    ScopedPhysicalMemory& operator=(const ScopedPhysicalMemory&) = delete;
};

// The bytes of `file` from its position to its end, read `chunk` bytes at a
// time (the last read may ask for fewer, never beyond one byte past the end).
inline std::vector<std::uint8_t> ReadWhole(LxObj::CBaseFile& file, int chunk)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.GetLength()) + 1);
    std::size_t used = 0;
    for (;;) {
        const std::size_t left = bytes.size() - used;
        const int wanted = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(chunk), left));
        const int got = file.Read(bytes.data() + used, wanted);
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    bytes.resize(used);
    return bytes;
}

class FakeDocument : public PdfIntake::IPDFDocument {
public:
    LxObj::CUnicodeString GetFileName() override { return u"/docs/fake page.pdf"; }
    int GetPageCount() override { return 1; }
    LxObj::CPtr<PdfIntake::IPDFPage> GetPage(int) override { LX_RAISE_INTERNAL_ERROR(); }
    LxObj::CUnicodeString GetInfo(const LxObj::CString&) override { return {}; }
    LxObj::CPtr<PdfIntake::IPDFDictObject> GetCatalog() override { LX_RAISE_INTERNAL_ERROR(); }
    LxObj::CPtr<PdfIntake::IPDFNameTree> GetNameTree(const LxObj::CString&) override
    {
        LX_RAISE_INTERNAL_ERROR();
    }
    void GetDocumentByteStrings(LxObj::CByteArray&, LxObj::CByteArray&) override { }
};

// Pixel rows as the library lays them out: 1 or 3 bytes a pixel, padded to
// four bytes; byte i of row y is Pattern(y, i).
class FakePage : public PdfIntake::IPDFPage {
public:
    explicit FakePage(LxObj::CRect pixelRect)
        : m_pixelRect(pixelRect)
    {
    }

    static std::uint8_t Pattern(std::int64_t row, std::int64_t index)
    {
        return static_cast<std::uint8_t>(row * 7 + index * 13 + (row >> 8));
    }
    std::int64_t RowBytes(int colorKind) const
    {
        if (rowBytesOverride > 0)
            return rowBytesOverride;
        return (m_pixelRect.Width() * (colorKind == 0 ? 1 : 3) + 3) / 4 * 4;
    }
    // The bytes of the whole page, as the file should hold them.
    std::vector<std::uint8_t> Expected(int colorKind) const
    {
        const std::int64_t rowBytes = RowBytes(colorKind);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(rowBytes * m_pixelRect.Height()));
        std::uint8_t* out = bytes.data();
        for (std::int64_t y = m_pixelRect.top; y < m_pixelRect.bottom; ++y)
            for (std::int64_t i = 0; i < rowBytes; ++i)
                *out++ = Pattern(y, i);
        return bytes;
    }

    PdfIntake::IPDFDocument* GetDocumentImpl() override { return m_document.get(); }
    PdfIntake::PDFRect GetBox1() override { return {}; }
    PdfIntake::PDFRect GetBox2() override { return {}; }
    PdfIntake::PDFRect GetBox3() override { return {}; }
    LxObj::CPtr<PdfIntake::IPDFCoordsConverter> CreateCoordsConverter(bool, const PdfIntake::PDFMatrix&) override
    {
        LX_RAISE_INTERNAL_ERROR();
    }
    int GetRenderSizeAtResolution(const LxObj::rational&, int colorKind, const LxObj::CRect& rect) override
    {
        if (renderSizeOverride.has_value())
            return *renderSizeOverride;
        return static_cast<int>(RowBytes(colorKind) * (rect.bottom > rect.top ? rect.Height() : -rect.Height()));
    }
    int GetRenderSize(bool, const PdfIntake::PDFMatrix&, int, const LxObj::CRect&) override
    {
        LX_RAISE_INTERNAL_ERROR();
    }
    int RenderAtResolution(const LxObj::rational&, int colorKind, const LxObj::CRect& rect,
        std::uint8_t* buffer, int size) override
    {
        ++renders[rect.top];
        const std::int64_t rowBytes = RowBytes(colorKind);
        std::int64_t written = 0;
        for (std::int64_t y = rect.top; y < rect.bottom && written + rowBytes <= size; ++y)
            for (std::int64_t i = 0; i < rowBytes; ++i)
                buffer[written++] = Pattern(y, i);
        return static_cast<int>(written) - shortBy;
    }
    int Render(bool, const PdfIntake::PDFMatrix&, int, const LxObj::CRect&, std::uint8_t*, int) override
    {
        LX_RAISE_INTERNAL_ERROR();
    }
    LxObj::CPtr<PdfIntake::IPDFImageFileCreator> CreateImageFileCreator(const LxObj::rational&, int) override
    {
        LX_RAISE_INTERNAL_ERROR();
    }
    LxObj::CRect GetPixelRect(const LxObj::rational& resolution) override
    {
        lastResolution = resolution;
        return m_pixelRect;
    }
    LxObj::CPtr<PdfIntake::IPDEContent> GetContent() override { LX_RAISE_INTERNAL_ERROR(); }
    LxObj::CPtr<PdfIntake::IPDFObject> GetPageDict() override { LX_RAISE_INTERNAL_ERROR(); }

    // Renders per band, by the band's first row.
    std::map<std::int32_t, int> renders;
    std::int64_t rowBytesOverride = 0;
    std::optional<int> renderSizeOverride;
    int shortBy = 0;
    LxObj::rational lastResolution;

private:
    LxObj::CRect m_pixelRect;
    LxObj::CPtr<FakeDocument> m_document{new FakeDocument};
};

} // namespace pdftest
