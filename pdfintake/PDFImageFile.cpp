/*
 * Presents a rendered page as a read-only BMP file whose pixel rows are produced only as they are
 * read. The creator's constructor sizes the page in pixels, asks the page for the byte count of
 * the whole raster, picks a band height under the memory budget, lays the bands out and builds the
 * header once. Its Read serves header bytes from memory and pixel bytes from one band buffer,
 * rendering a band into that buffer when a request reaches it; m_cachedBand records which band the
 * buffer holds. CPDFImageFile keeps only a position and forwards each Read to its creator, so
 * files made by one creator share that single band cache.
 */
#include "PDFImageFile.h"

#include "IPDFDocument.h"
#include "PdfIntakeStatics.h"

#include "lxobj/MemoryManager.h"

#include <algorithm>
#include <cstring>

namespace PdfIntake {

namespace {

constexpr std::int64_t kMinimumBudget = 0x1000000;  // 16 MiB
constexpr std::int64_t kMaximumBudget = 0x8000000;  // 128 MiB
constexpr std::int64_t kLargestSide = 32766;
constexpr std::int64_t kLargestScaledSize = 2147483647;
// Sizes of the BMP file header, of the 40-byte info header, and of the 256 four-byte palette
// entries written only for grey pixels.
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kPaletteSize = 256 * 4;

// Writes the low `size` bytes of `value` at `offset`, least significant first, as BMP fields are
// stored; the caller keeps offset + size within `bytes`.
void putLittleEndian(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

// Example: 8 GiB of memory gives 1 GiB, clamped down to 128 MiB; 64 MiB gives 8 MiB, raised to 16
// MiB.
std::int64_t RasterMemoryBudget(std::int64_t physicalMemory)
{
    return std::clamp<std::int64_t>(physicalMemory >> 3, kMinimumBudget, kMaximumBudget);
}

// Example: 300 dpi gives (6,000,000 + 254) / 508 = 11811 after truncation, and 72 dpi gives
// 1,440,254 / 508 = 2835.
std::int32_t PixelsPerMetre(const LxObj::rational& dotsPerInch)
{
    // dpi x 10000 / 254, rounded half up: floor((2 n 10000 + 254 d) / (2 254 d)).
    const std::int64_t numerator = static_cast<std::int64_t>(dotsPerInch.numerator()) * 20000
        + static_cast<std::int64_t>(dotsPerInch.denominator()) * 254;
    const std::int64_t denominator = static_cast<std::int64_t>(dotsPerInch.denominator()) * 508;
    std::int64_t quotient = numerator / denominator;
    // Division truncates towards zero, so a negative numerator with a remainder is stepped down
    // one to reach the floor the formula needs; -5 / 2 gives -2, corrected to -3.
    if (numerator % denominator != 0 && numerator < 0)
        --quotient;
    return static_cast<std::int32_t>(quotient);
}

std::int32_t ChooseBandHeight(std::int32_t height, std::int64_t pixelBytes, std::int64_t budget,
    const std::function<std::int64_t(std::int32_t rows)>& bandBytes)
{
    // A page without rows gets 0, the same answer as a page whose single row is over budget.
    if (height <= 0)
        return 0;
    // The whole raster fits, so one band covers every row and bandBytes is never called.
    if (pixelBytes <= budget)
        return height;
    std::int32_t bandHeight = height;
    // Each pass halves with rounding up and then asks bandBytes for that height; 1000 rows go 500,
    // 250, 125, 63, 32, 16, 8, 4, 2, 1 until one fits.
    do {
        // Reached only after bandBytes(1) was over budget, or for a one-row page already over
        // budget, since a height of 1 is never halved further.
        if (bandHeight == 1)
            return 0;
        bandHeight = (bandHeight + 1) / 2;
    } while (bandBytes(bandHeight) > budget);
    return bandHeight;
}

// Example: 10 rows of 100 bytes in bands of 4 from top 0 give three bands, bytes [0,400),
// [400,800), [800,1000) and rows [0,4), [4,8), [8,10). Every band but the last has rowBytes ×
// bandHeight bytes, which lets Read find a band by division.
std::vector<BandRecord> LayOutBands(
    std::int32_t top, std::int32_t height, std::int32_t bandHeight, std::int64_t rowBytes)
{
    // Any non-positive size would otherwise give no bands or a division by zero in the band count.
    if (height <= 0 || bandHeight <= 0 || rowBytes <= 0)
        LX_RAISE_INTERNAL_ERROR();
    const std::int64_t pixelBytes = rowBytes * height;
    const std::int64_t bandBytes = rowBytes * bandHeight;
    const std::int32_t count = (height + bandHeight - 1) / bandHeight;
    std::vector<BandRecord> bands(static_cast<std::size_t>(count));
    for (std::int32_t k = 0; k < count; ++k) {
        BandRecord& band = bands[static_cast<std::size_t>(k)];
        band.firstByte = k * bandBytes;
        // The last band is cut at the raster's end rather than given a full band's bytes.
        band.endByte = std::min((k + 1) * bandBytes, pixelBytes);
        band.firstRow = top + k * bandHeight;
        band.endRow = top + std::min<std::int64_t>(static_cast<std::int64_t>(k + 1) * bandHeight, height);
    }
    return bands;
}

// Every field not written below, such as compression at offset 30 and the reserved words, stays
// zero from the vector's initial fill.
std::vector<std::uint8_t> MakeBitmapHeader(std::int32_t width, std::int32_t height,
    std::int64_t pixelBytes, int colorKind, std::int32_t pixelsPerMetre)
{
    if (colorKind != 0 && colorKind != 1)
        LX_RAISE_INTERNAL_ERROR();
    const std::size_t headerSize = kFileHeaderSize + kInfoHeaderSize + (colorKind == 0 ? kPaletteSize : 0);
    // The file-size field is 32 bits, so header plus pixels must stay within 0xFFFFFFFF; a grey
    // page with its 1078 header bytes may have at most 0xFFFFFFFF - 1078 pixel bytes.
    if (pixelBytes < 0 || pixelBytes > 0xFFFFFFFFll - static_cast<std::int64_t>(headerSize))
        LX_RAISE_INTERNAL_ERROR();
    std::vector<std::uint8_t> header(headerSize, 0);
    header[0] = 'B';
    header[1] = 'M';
    // Offset 2 holds the whole file size and offset 10 where the pixels start, right after header
    // and palette: 1078 for grey, 54 for colour.
    putLittleEndian(header, 2, static_cast<std::uint32_t>(static_cast<std::int64_t>(headerSize) + pixelBytes), 4);
    putLittleEndian(header, 10, static_cast<std::uint32_t>(headerSize), 4);
    putLittleEndian(header, 14, kInfoHeaderSize, 4);
    putLittleEndian(header, 18, static_cast<std::uint32_t>(width), 4);
    // A negative height: the rows run from the top.
    putLittleEndian(header, 22, static_cast<std::uint32_t>(-height), 4);
    // One plane, then 8 bits per pixel for grey or 24 for colour; the same pixels-per-metre value
    // goes to both axes at offsets 38 and 42.
    putLittleEndian(header, 26, 1, 2);
    putLittleEndian(header, 28, colorKind == 0 ? 8 : 24, 2);
    putLittleEndian(header, 38, static_cast<std::uint32_t>(pixelsPerMetre), 4);
    putLittleEndian(header, 42, static_cast<std::uint32_t>(pixelsPerMetre), 4);
    if (colorKind == 0) {
        // Palette entry i has blue, green and red all equal to i, so a grey pixel value i indexes
        // its own shade.
        for (std::uint32_t i = 0; i < 256; ++i)
            putLittleEndian(header, kFileHeaderSize + kInfoHeaderSize + 4 * i, i | (i << 8) | (i << 16), 4);
    }
    return header;
}

// Works out every layout value once; Read and renderBand only use them. Example: a 3000 x 4000
// colour page for which the library reports 9000 bytes per row needs 36,000,000 bytes; over a 16
// MiB budget the height halves to 2000 rows (18,000,000 bytes, still too many) and then to 1000
// rows, 9,000,000 bytes.
CPDFImageFileCreatorImpl::CPDFImageFileCreatorImpl(
    IPDFPage* page, const LxObj::rational& resolution, int colorKind)
    : m_page(page)
    , m_resolution(resolution)
    , m_colorKind(colorKind)
{
    if (page == nullptr || (colorKind != 0 && colorKind != 1))
        LX_RAISE_INTERNAL_ERROR();
    m_fileName = page->GetDocument()->GetFileName();
    m_pixelRect = page->GetPixelRect(resolution);
    const std::int64_t width = m_pixelRect.Width();
    const std::int64_t height = m_pixelRect.Height();
    if (width <= 0 || height <= 0)
        LxObj::GenerateCheck(ERR_PDF_INVALID_PDF_FILE, m_fileName);
    const std::int64_t bytesPerPixel = colorKind == 0 ? 1 : 3;
    // Both sides and a scaled raster size are limited before any rendering; the product is
    // computed in 64 bits from the width and height read above.
    if (width > kLargestSide || height > kLargestSide
        || width * height * bytesPerPixel * 10 / 9 >= kLargestScaledSize)
        LxObj::GenerateCheck(ERR_PDF_TOO_BIG_IMAGE, m_fileName);

    // The library's size for the full rectangle, which need not equal width times bytes per pixel
    // times height, is the raster's byte count; rowBytes is derived from it.
    m_pixelBytes = page->GetRenderSizeAtResolution(resolution, colorKind, m_pixelRect);
    if (m_pixelBytes <= 0)
        LxObj::GenerateCheck(ERR_PDF_INVALID_PDF_FILE, m_fileName);
    const std::int64_t rowBytes = m_pixelBytes / height;
    // Each row must have the same whole byte count, or band offsets taken as multiples of rowBytes
    // would not line up with the library's rows.
    if (rowBytes * height != m_pixelBytes)
        LX_RAISE_INTERNAL_ERROR();

    const std::int64_t budget = RasterMemoryBudget(LxObj::GetPhysicalMemory());
    // The lambda captures by reference and is called only within this call; it measures the first
    // `rows` rows of the page rectangle.
    m_bandHeight = ChooseBandHeight(static_cast<std::int32_t>(height), m_pixelBytes, budget,
        [&](std::int32_t rows) {
            LxObj::CRect rect = m_pixelRect;
            rect.bottom = rect.top + rows;
            return static_cast<std::int64_t>(page->GetRenderSizeAtResolution(resolution, colorKind, rect));
        });
    if (m_bandHeight <= 0)
        LxObj::GenerateCheck(ERR_PDF_TOO_BIG_IMAGE, m_fileName);
    // Read divides a pixel offset by this to find its band, which holds because only the last band
    // can be shorter.
    m_bandBytes = m_bandHeight * rowBytes;
    m_bands = LayOutBands(m_pixelRect.top, static_cast<std::int32_t>(height), m_bandHeight, rowBytes);
    m_header = MakeBitmapHeader(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
        m_pixelBytes, colorKind, PixelsPerMetre(resolution));
}

CPDFImageFileCreatorImpl::~CPDFImageFileCreatorImpl() = default;

std::unique_ptr<LxObj::CBaseFile> CPDFImageFileCreatorImpl::CreateFile()
{
    return std::make_unique<CPDFImageFile>(this);
}

LxObj::CSize CPDFImageFileCreatorImpl::GetImageSize()
{
    return {static_cast<std::int32_t>(m_pixelRect.Width()), static_cast<std::int32_t>(m_pixelRect.Height())};
}

std::int64_t CPDFImageFileCreatorImpl::GetLength() const
{
    return GetHeaderSize() + m_pixelBytes;
}

// The band's rows across the full page width; left and right come from m_pixelRect.
LxObj::CRect CPDFImageFileCreatorImpl::bandRect(const BandRecord& band) const
{
    LxObj::CRect rect = m_pixelRect;
    rect.top = band.firstRow;
    rect.bottom = band.endRow;
    return rect;
}

// Renders one band into the shared buffer and marks it cached; rows of any earlier band are
// overwritten.
void CPDFImageFileCreatorImpl::renderBand(std::size_t index)
{
    const BandRecord& band = m_bands[index];
    const LxObj::CRect rect = bandRect(band);
    // Cleared first, so that if the size query, allocation or rendering raises, no band is claimed
    // for a buffer that may be half written.
    m_cachedBand = -1;
    const int size = m_page->GetRenderSizeAtResolution(m_resolution, m_colorKind, rect);
    // The library must report at least the band's bytes, or copies would read past what it
    // delivers.
    if (size < band.endByte - band.firstByte)
        LX_RAISE_INTERNAL_ERROR();
    // The buffer only grows; it is emptied and its capacity zeroed before the new allocation so
    // that a failing allocation leaves an empty buffer with capacity 0.
    if (size > m_bandBufferCapacity) {
        m_bandBuffer.reset();
        m_bandBufferCapacity = 0;
        m_bandBuffer.reset(new std::uint8_t[static_cast<std::size_t>(size)]);
        m_bandBufferCapacity = size;
    }
    const int rendered = m_page->RenderAtResolution(m_resolution, m_colorKind, rect, m_bandBuffer.get(), size);
    // Rows the library did not deliver would be read from outside the band.
    if (rendered < band.endByte - band.firstByte || rendered > size)
        LX_RAISE_INTERNAL_ERROR();
    m_cachedBand = static_cast<std::int64_t>(index);
}

// Requires the piece's band to be the cached band; Read supplies an offset and length that stay
// within that band's bytes.
void CPDFImageFileCreatorImpl::copyPiece(const Piece& piece) const
{
    std::memcpy(piece.destination, m_bandBuffer.get() + piece.offsetInBand, static_cast<std::size_t>(piece.length));
}

// Example: with a 1078-byte grey header, a read of 2000 bytes at 0 copies 1078 header bytes and
// then 922 pixel bytes from band 0.
int CPDFImageFileCreatorImpl::Read(std::int64_t position, std::uint8_t* buffer, int count)
{
    const std::int64_t length = GetLength();
    if (count < 0 || position < 0 || position > length)
        LX_RAISE_INTERNAL_ERROR();
    // Reading at the end or asking for nothing returns 0 before the buffer is checked, so a null
    // buffer is an error only when bytes would be copied.
    if (count == 0 || position == length)
        return 0;
    if (buffer == nullptr)
        LX_RAISE_INTERNAL_ERROR();

    std::int64_t copied = 0;
    const std::int64_t headerSize = GetHeaderSize();
    if (position < headerSize) {
        copied = std::min<std::int64_t>(count, headerSize - position);
        std::memcpy(buffer, m_header.data() + position, static_cast<std::size_t>(copied));
    }
    std::int64_t remaining = count - copied;
    if (remaining == 0)
        return static_cast<int>(copied);

    // Offset of the first wanted pixel byte, counted from the end of the header.
    std::int64_t pixel = position + copied - headerSize;
    std::size_t band = static_cast<std::size_t>(pixel / m_bandBytes);
    // The band found by division must contain the offset; this also rejects offsets past the last
    // band.
    if (band >= m_bands.size() || pixel < m_bands[band].firstByte || pixel >= m_bands[band].endByte)
        LX_RAISE_INTERNAL_ERROR();
    // A small read within the cached band, the common case, is one copy.
    if (static_cast<std::int64_t>(band) == m_cachedBand && pixel + remaining <= m_bands[band].endByte) {
        copyPiece({buffer + copied, remaining, pixel - m_bands[band].firstByte, band, false});
        return static_cast<int>(copied + remaining);
    }
    // One piece per band the rest of the request touches, up to the last band.
    std::vector<Piece> pieces;
    // Stops after the last band, so a request running past the end of the file returns fewer than
    // count bytes.
    while (remaining > 0 && band < m_bands.size()) {
        const BandRecord& record = m_bands[band];
        // A piece ends at its band's end or where the request runs out; it is a whole band when it
        // starts at the band's first byte and covers all its bytes.
        const std::int64_t pieceLength = std::min(record.endByte - pixel, remaining);
        const std::int64_t offset = pixel - record.firstByte;
        pieces.push_back({buffer + copied, pieceLength, offset, band,
            offset == 0 && pieceLength == record.endByte - record.firstByte});
        copied += pieceLength;
        remaining -= pieceLength;
        pixel += pieceLength;
        ++band;
    }

    std::vector<bool> served(pieces.size(), false);
    // The cached band is copied before any rendering replaces it; pieces lie in distinct bands, so
    // at most one matches.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (static_cast<std::int64_t>(pieces[i].band) == m_cachedBand) {
            copyPiece(pieces[i]);
            served[i] = true;
        }
    }
    // Whole bands first, then the parts of bands, each from the last to the
    // first, so that the band a sequential reader goes on in stays cached.
    for (const bool whole : {true, false}) {
        // Example with band 2 cached: a request covering the end of band 2, all of band 3 and the
        // start of band 4 copies band 2 at once, renders band 3, then band 4, which stays cached
        // for the next read.
        for (std::size_t i = pieces.size(); i-- > 0;) {
            if (served[i] || pieces[i].wholeBand != whole)
                continue;
            renderBand(pieces[i].band);
            copyPiece(pieces[i]);
            served[i] = true;
        }
    }
    // The count covers header and pixel bytes together.
    return static_cast<int>(copied);
}

// Takes the creator's name and length once; the creator reference keeps the bands and the buffer
// alive while the file is open.
CPDFImageFile::CPDFImageFile(CPDFImageFileCreatorImpl* creator)
    : m_creator(creator)
    , m_fileName(creator->GetFileName())
    , m_length(creator->GetLength())
{
}

CPDFImageFile::~CPDFImageFile() = default;

LxObj::CUnicodeString CPDFImageFile::GetFileName() const
{
    return m_fileName;
}

// After Close the creator is gone and reading raises; otherwise the position advances by the bytes
// actually read, so it stops at the length.
int CPDFImageFile::Read(void* buffer, int count)
{
    if (!m_creator)
        LX_RAISE_INTERNAL_ERROR();
    const int read = m_creator->Read(m_position, static_cast<std::uint8_t*>(buffer), count);
    m_position += read;
    return read;
}

// Write, SetLength and Flush only report an internal error; the bitmap is read-only.
void CPDFImageFile::Write(const void*, int)
{
    LX_INTERNAL_ERROR();
}

std::int64_t CPDFImageFile::GetPosition() const
{
    return m_position;
}

// Seeks relative to the start, the position or the length; a target before 0 or after the length,
// or a sum that overflows, is refused.
std::int64_t CPDFImageFile::Seek(std::int64_t offset, int origin)
{
    std::int64_t base = 0;
    switch (origin) {
    case begin:
        base = 0;
        break;
    case current:
        base = m_position;
        break;
    case end:
        base = m_length;
        break;
    default:
        LX_RAISE_INTERNAL_ERROR();
    }
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0 || target > m_length) {
        // A refused seek leaves the position at 0, not where it was, before the exception is
        // thrown.
        m_position = 0;
        throw LxObj::CFileException(LxObj::CFileException::badSeek, m_fileName);
    }
    m_position = target;
    return m_position;
}

void CPDFImageFile::SetLength(std::int64_t)
{
    LX_INTERNAL_ERROR();
}

std::int64_t CPDFImageFile::GetLength() const
{
    return m_length;
}

// Dropping the creator reference is all closing does; position and length stay, and Abort does the
// same.
void CPDFImageFile::Close()
{
    m_creator = nullptr;
}

void CPDFImageFile::Flush()
{
    LX_INTERNAL_ERROR();
}

void CPDFImageFile::Abort()
{
    Close();
}

} // namespace PdfIntake
