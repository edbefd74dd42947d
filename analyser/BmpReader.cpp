/*
 * Decodes a bitmap from a file or a memory buffer into a top-row-first pixel buffer with a
 * 256-entry palette. Both inputs sit behind Source, and load drives the work. It reads the
 * headers, checks the picture size, reads the palette, skips to the pixel data, allocates the
 * buffer and dispatches on bit count and compression to one decoder. The decoders read the file's
 * bottom-up rows and write them flipped. A read that comes up short ends decoding and leaves the
 * rest of the buffer at 0.
 */
#include "BmpReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace linesense {

namespace {

// Sequential bytes of one bitmap, from a file or from memory. Every read
// reports how much it got; past the end nothing more comes.
class Source {
public:
    virtual ~Source() = default;
    virtual std::size_t read(uint8_t* to, std::size_t count) = 0;
    virtual void skip(uint64_t count) = 0;

    // This is true only when every requested byte arrived; the palette loop uses it to stop at the
    // end of the data.
    bool readExact(uint8_t* to, std::size_t count) { return read(to, count) == count; }
    // The next byte, or -1 at the end.
    int next()
    {
        uint8_t b = 0;
        return read(&b, 1) == 1 ? b : -1;
    }
};

class FileSource : public Source {
public:
    explicit FileSource(std::FILE* file) : file_(file) {}
    std::size_t read(uint8_t* to, std::size_t count) override { return std::fread(to, 1, count, file_); }
    // It skips by reading and discarding in chunks of at most 4096 bytes and stops quietly when
    // the file ends early.
    void skip(uint64_t count) override
    {
        uint8_t scratch[4096];
        while (count > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(count, sizeof scratch));
            if (read(scratch, n) != n)
                return;
            count -= n;
        }
    }

private:
    std::FILE* file_;
};

class MemorySource : public Source {
public:
    MemorySource(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t read(uint8_t* to, std::size_t count) override
    {
        // at_ never passes size_, because read and skip both clamp to the bytes left, so size_ -
        // at_ cannot wrap.
        const std::size_t n = std::min(count, size_ - at_);
        if (n > 0)
            std::memcpy(to, data_ + at_, n);
        at_ += n;
        return n;
    }
    void skip(uint64_t count) override { at_ += static_cast<std::size_t>(std::min<uint64_t>(count, size_ - at_)); }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct Header {
    uint32_t pixelOffset = 0;
    uint32_t headerSize = 0;
    bool windows = false;
    int64_t width = 0;
    int64_t height = 0;
    uint32_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
};

// Fields the file ends before stay 0, as for a file that holds zeros there.
Header readHeaders(Source& in)
{
    Header h;
    uint8_t file[14] = {};
    in.read(file, sizeof file);
    h.pixelOffset = le32(file + 10);
    uint8_t size[4] = {};
    in.read(size, sizeof size);
    h.headerSize = le32(size);
    // Header sizes 40 and 64 are read in the Windows layout. Any other size is read as the 12-byte
    // OS/2 core header, whose width and height are unsigned 16-bit.
    h.windows = h.headerSize == 40 || h.headerSize == 64;
    if (h.windows) {
        uint8_t info[36] = {};
        in.read(info, sizeof info);
        // Windows width and height are signed 32-bit, so the cast keeps a negative height negative
        // for load to reject.
        h.width = static_cast<int32_t>(le32(info));
        h.height = static_cast<int32_t>(le32(info + 4));
        h.bitCount = le16(info + 10);
        h.compression = le32(info + 12);
        // Offsets count from after the 4-byte size field: width 0, height 4, bit count 10,
        // compression 12, colours used 28. For a 64-byte header, 4 + 36 + 24 = 64.
        h.coloursUsed = le32(info + 28);
        if (h.headerSize == 64)
            in.skip(24);
    } else {
        uint8_t core[8] = {};
        in.read(core, sizeof core);
        h.width = le16(core);
        h.height = le16(core + 2);
        h.bitCount = le16(core + 6);
    }
    return h;
}

// Palette-indexed pixels: writes clip at the picture's edges, so that a
// damaged run or a move escape can never reach outside the buffer.
class IndexWriter {
public:
    IndexWriter(BmpImage& image) : image_(image) {}
    // File row y (0 = bottom of the picture), column x.
    void put(int64_t x, int64_t y, uint8_t value)
    {
        if (x < 0 || y < 0 || x >= image_.width || y >= image_.height)
            return;
        // File rows count from the bottom and buffer rows from the top: with height 128, file row
        // 0 lands in buffer row 127.
        const int64_t row = image_.height - 1 - y;
        image_.pixels[static_cast<std::size_t>(row * image_.width + x)] = value;
    }

private:
    BmpImage& image_;
};

void decodeUncompressedIndexed(Source& in, BmpImage& image, int bits)
{
    const int64_t w = image.width;
    // Rows are padded to a multiple of 4 bytes; w = 10 at 4 bits is 40 bits, and (40 + 31) / 32 *
    // 4 = 8 bytes.
    const std::size_t rowBytes = static_cast<std::size_t>((w * bits + 31) / 32 * 4);
    std::vector<uint8_t> row(rowBytes);
    IndexWriter out(image);
    for (int64_t y = 0; y < image.height; ++y) {
        const std::size_t got = in.read(row.data(), rowBytes);
        // A short read decodes only the pixels whose bits arrived, and the check below then stops
        // after this row.
        const int64_t pixels = std::min<int64_t>(w, static_cast<int64_t>(got) * 8 / bits);
        for (int64_t x = 0; x < pixels; ++x) {
            const std::size_t byte = static_cast<std::size_t>(x * bits / 8);
            uint8_t v = 0;
            // The leftmost pixel sits in the most significant bits: bit 7 at 1 bit, the high
            // nibble at 4 bits.
            if (bits == 1)
                v = (row[byte] >> (7 - x % 8)) & 1;
            else if (bits == 4)
                v = (x % 2 == 0) ? row[byte] >> 4 : row[byte] & 0x0F;
            else
                v = row[byte];
            out.put(x, y, v);
        }
        if (got < rowBytes)
            return;
    }
}

// Run-length data of 4 bits (compression 2) or 8 bits (compression 1).
void decodeRunLength(Source& in, BmpImage& image, int bits)
{
    IndexWriter out(image);
    int64_t x = 0;
    int64_t y = 0;
    while (y < image.height) {
        const int count = in.next();
        const int value = in.next();
        // If the data runs out before an end-of-picture escape, decoding ends with what was
        // written so far.
        if (count < 0 || value < 0)
            return;
        if (count > 0) {
            // An encoded run repeats the byte. At 4 bits its two nibbles alternate, high first, so
            // count 5 of 0x12 gives 1 2 1 2 1.
            for (int i = 0; i < count; ++i) {
                uint8_t v = static_cast<uint8_t>(value);
                if (bits == 4)
                    v = (i % 2 == 0) ? static_cast<uint8_t>(value >> 4) : static_cast<uint8_t>(value & 0x0F);
                out.put(x++, y, v);
            }
            continue;
        }
        switch (value) {
        case 0: // end of line
            x = 0;
            ++y;
            break;
        case 1: // end of picture
            return;
        case 2: { // move
            const int dx = in.next();
            const int dy = in.next();
            if (dx < 0 || dy < 0)
                return;
            // File rows count up from the bottom, so a move raises y; a position beyond the
            // picture only makes later writes clip.
            x += dx;
            y += dy;
            break;
        }
        default: { // literal run of `value` pixels, padded to 16 bits
            const int n = value;
            // value is at most 255, so bytes never exceeds the 256-byte literal buffer; 5 pixels
            // at 4 bits take 3 bytes.
            const int bytes = bits == 4 ? (n + 1) / 2 : n;
            uint8_t literal[256] = {};
            const std::size_t got = in.read(literal, static_cast<std::size_t>(bytes));
            for (int i = 0; i < n; ++i) {
                const std::size_t at = static_cast<std::size_t>(bits == 4 ? i / 2 : i);
                if (at >= got)
                    break;
                uint8_t v = literal[at];
                if (bits == 4)
                    v = (i % 2 == 0) ? static_cast<uint8_t>(v >> 4) : static_cast<uint8_t>(v & 0x0F);
                out.put(x++, y, v);
            }
            if (got < static_cast<std::size_t>(bytes))
                return;
            // An odd byte count is followed by one pad byte to keep the data on 16-bit boundaries,
            // so 3 bytes are followed by 1 pad byte.
            if (bytes % 2 != 0 && in.next() < 0)
                return;
            break;
        }
        }
    }
}

void decodeRgb(Source& in, BmpImage& image, int bytesPerPixel)
{
    const int64_t w = image.width;
    // 24-bit rows are padded to four bytes: (4 - 3w mod 4) mod 4 = w mod 4.
    const std::size_t rowBytes = static_cast<std::size_t>(w * bytesPerPixel + (bytesPerPixel == 3 ? w % 4 : 0));
    std::vector<uint8_t> row(rowBytes);
    for (int64_t y = 0; y < image.height; ++y) {
        const std::size_t got = in.read(row.data(), rowBytes);
        const int64_t pixels = std::min<int64_t>(w, static_cast<int64_t>(got) / bytesPerPixel);
        // Each output pixel is three bytes whatever the input depth. The file's blue-green-red
        // order is swapped to red-green-blue, and the fourth byte of 32-bit pixels is dropped.
        uint8_t* to = image.pixels.data() + static_cast<std::size_t>((image.height - 1 - y) * w * 3);
        for (int64_t x = 0; x < pixels; ++x) {
            const uint8_t* p = row.data() + x * bytesPerPixel;
            to[x * 3] = p[2];
            to[x * 3 + 1] = p[1];
            to[x * 3 + 2] = p[0];
        }
        if (got < rowBytes)
            return;
    }
}

bool load(Source& in, BmpImage& image)
{
    const Header h = readHeaders(in);

    // The reset comes first, so a rejected file leaves an empty image. Both dimensions are below
    // 2^31, so the size product below cannot overflow int64_t.
    image = BmpImage{};
    // A top-down bitmap (negative height) cannot be allocated, like any
    // picture above the size limit.
    if (h.width < 0 || h.height < 0 || h.width * h.height > kMaxBmpPixels)
        return false;

    // Bytes between the headers and the pixel data (Windows headers only).
    int64_t gap = static_cast<int64_t>(h.pixelOffset) - static_cast<int64_t>(h.headerSize) - 14;
    if (h.bitCount < 24) {
        // Without a count in the header the palette has 2^bitCount entries, such as 256 for 8
        // bits. Entries past 256 are read but not stored.
        uint64_t entries = h.coloursUsed != 0 ? h.coloursUsed : uint64_t{1} << h.bitCount;
        const int entrySize = h.windows ? 4 : 3;
        for (uint64_t i = 0; i < entries; ++i) {
            uint8_t e[4] = {};
            if (!in.readExact(e, static_cast<std::size_t>(entrySize)))
                break;
            if (i < 256) {
                image.blue[i] = e[0];
                image.green[i] = e[1];
                image.red[i] = e[2];
            }
            // The gap is used only for Windows headers, whose entries are 4 bytes, so each entry
            // takes 4 bytes off it.
            gap -= 4;
        }
    }
    // A zero or negative gap skips nothing, so the pixels are read straight after the palette.
    if (h.windows && gap > 0)
        in.skip(static_cast<uint64_t>(gap));

    const bool rgb = h.bitCount == 24 || h.bitCount == 32;
    // 24- and 32-bit pictures keep 3 bytes per pixel and all others 1; the size limit keeps this
    // within 3 × 2^24 bytes.
    const std::size_t size = static_cast<std::size_t>(h.width * h.height * (rgb ? 3 : 1));
    try {
        image.pixels.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    image.width = static_cast<int32_t>(h.width);
    image.height = static_cast<int32_t>(h.height);
    image.bitCount = static_cast<int32_t>(h.bitCount);
    image.kind = h.bitCount == 24 ? kRgb24 : h.bitCount == 32 ? kRgb32 : kPaletteIndexed;
    // An empty picture has nothing to decode, and a row of a picture no row
    // high must not size a buffer.
    if (size == 0)
        return true;

    switch (h.bitCount) {
    case 1:
        decodeUncompressedIndexed(in, image, 1);
        break;
    case 4:
    case 8:
        // Only uncompressed data or the run-length type that matches the depth is decoded. Any
        // other compression is reported on stderr and leaves every pixel 0, yet the load still
        // succeeds.
        if (h.compression == 0)
            decodeUncompressedIndexed(in, image, static_cast<int>(h.bitCount));
        else if ((h.bitCount == 4 && h.compression == 2) || (h.bitCount == 8 && h.compression == 1))
            decodeRunLength(in, image, static_cast<int>(h.bitCount));
        else
            std::fprintf(stderr, "unknown BMP compression type 0x%0x\n", h.compression);
        break;
    case 24:
        decodeRgb(in, image, 3);
        break;
    case 32:
        decodeRgb(in, image, 4);
        break;
    // Other depths, such as 16 bits, keep a buffer of zeros and still count as loaded.
    default:
        break;
    }
    return true;
}

} // namespace

// Once the file opens, it is closed on every path, whatever load returns.
bool LoadBmp(const char* path, BmpImage& image)
{
    if (path == nullptr)
        return false;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    FileSource source(file);
    const bool ok = load(source, image);
    std::fclose(file);
    return ok;
}

bool LoadBmpFromMemory(const uint8_t* data, std::size_t size, BmpImage& image)
{
    // A null pointer is read as zero bytes, so every header field reads as 0.
    MemorySource source(data, data == nullptr ? 0 : size);
    return load(source, image);
}

} // namespace linesense
