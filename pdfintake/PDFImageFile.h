// A page as a bitmap file (BMP) that is rendered band by band while it is
// read: the header comes from memory, the rows from horizontal bands of the
// page rendered on demand, one band kept at a time, each within a memory
// budget derived from the machine's physical memory.
#pragma once

#include "IPDFImageFileCreator.h"
#include "IPDFPage.h"

#include "lxobj/LxObj.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace PdfIntake {

// One band of rows: its bytes within the pixel bytes and its rows, each
// range with its end excluded.
struct BandRecord {
    std::int64_t firstByte = 0;
    std::int64_t endByte = 0;
    std::int32_t firstRow = 0;
    std::int32_t endRow = 0;
    friend bool operator==(const BandRecord&, const BandRecord&) = default;
};

// The most a band may take: an eighth of the physical memory, at least
// 16 MiB and at most 128 MiB.
std::int64_t RasterMemoryBudget(std::int64_t physicalMemory);
// Pixels per metre of `dotsPerInch`, to the nearest integer (halves up).
std::int32_t PixelsPerMetre(const LxObj::rational& dotsPerInch);
// Rows per band for a page of `height` rows and `pixelBytes` bytes: all rows
// when they fit the budget, else halved (rounding up) until `bandBytes` of
// the height fits. 0 when not even one row fits.
std::int32_t ChooseBandHeight(std::int32_t height, std::int64_t pixelBytes, std::int64_t budget,
    const std::function<std::int64_t(std::int32_t rows)>& bandBytes);
// Bands of `bandHeight` rows over the rows top .. top + height, each row
// `rowBytes` long; the last band ends with the last row.
std::vector<BandRecord> LayOutBands(
    std::int32_t top, std::int32_t height, std::int32_t bandHeight, std::int64_t rowBytes);
// The BMP header (with the grey palette for colour kind 0) of a page of
// width x height pixels and `pixelBytes` bytes of rows.
std::vector<std::uint8_t> MakeBitmapHeader(std::int32_t width, std::int32_t height,
    std::int64_t pixelBytes, int colorKind, std::int32_t pixelsPerMetre);

class CPDFImageFileCreatorImpl : public IPDFImageFileCreator {
public:
    // Lays out the bitmap of `page` at `resolution` dots per inch in colour
    // kind 0 (8-bit grey) or 1 (24-bit B, G, R). Raises ERR_PDF_TOO_BIG_IMAGE
    // for a page too big to rasterise, ERR_PDF_INVALID_PDF_FILE for a page
    // without pixels.
    CPDFImageFileCreatorImpl(IPDFPage* page, const LxObj::rational& resolution, int colorKind);
    ~CPDFImageFileCreatorImpl() override;

    std::unique_ptr<LxObj::CBaseFile> CreateFile() override;
    LxObj::CSize GetImageSize() override;

    const LxObj::CUnicodeString& GetFileName() const { return m_fileName; }
    // Header and pixel bytes.
    std::int64_t GetLength() const;
    // Copies up to `count` bytes at `position` into `buffer`, rendering the
    // bands they lie in; the number copied (0 at the end).
    int Read(std::int64_t position, std::uint8_t* buffer, int count);

    std::int32_t GetBandHeight() const { return m_bandHeight; }
    const std::vector<BandRecord>& GetBands() const { return m_bands; }
    std::int64_t GetHeaderSize() const { return static_cast<std::int64_t>(m_header.size()); }

private:
    struct Piece {
        std::uint8_t* destination;
        std::int64_t length;
        std::int64_t offsetInBand;
        std::size_t band;
        bool wholeBand;
    };
    LxObj::CRect bandRect(const BandRecord& band) const;
    void renderBand(std::size_t band);
    void copyPiece(const Piece& piece) const;

    LxObj::CPtr<IPDFPage> m_page;
    LxObj::rational m_resolution;
    int m_colorKind;
    LxObj::CUnicodeString m_fileName;
    LxObj::CRect m_pixelRect;
    std::int64_t m_pixelBytes = 0;
    std::int32_t m_bandHeight = 0;
    std::int64_t m_bandBytes = 0;
    std::vector<BandRecord> m_bands;
    std::vector<std::uint8_t> m_header;
    // Rendered rows of the cached band; not cleared before rendering, which
    // paints every byte.
    std::unique_ptr<std::uint8_t[]> m_bandBuffer;
    std::int64_t m_bandBufferCapacity = 0;
    std::int64_t m_cachedBand = -1;
};

// A read-only file of the bitmap; holds one reference to its creator until
// it is closed.
class CPDFImageFile : public LxObj::CBaseFile {
public:
    explicit CPDFImageFile(CPDFImageFileCreatorImpl* creator);
    ~CPDFImageFile() override;

    LxObj::CUnicodeString GetFileName() const override;
    int Read(void* buffer, int count) override;
    void Write(const void* buffer, int count) override;
    std::int64_t GetPosition() const override;
    std::int64_t Seek(std::int64_t offset, int origin) override;
    void SetLength(std::int64_t length) override;
    std::int64_t GetLength() const override;
    void Close() override;
    void Flush() override;
    void Abort() override;

private:
    LxObj::CPtr<CPDFImageFileCreatorImpl> m_creator;
    LxObj::CUnicodeString m_fileName;
    std::int64_t m_length;
    std::int64_t m_position = 0;
};

} // namespace PdfIntake
