/*
 * Reads, builds and writes uncompressed BMP images of 1, 8 or 24 bits per pixel, and converts any
 * of them to 8-bit grey. TBitmap keeps its pixels in one buffer of rows padded to the stride, top
 * row first whatever the file order. TopDown only records the order the file used; FromBytes and
 * FileRow translate between file order and memory order. FromBytes checks every header field and
 * size against the file before it allocates. HeaderBytes serves both SaveToBytes and SaveToFile,
 * and SaveToFile writes through a temporary file and a rename.
 */
#include "PLGraphics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace pl {

namespace {

// Sizes of the file header and of the only info header this code writes.
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
// Files larger than this are not bitmaps this product reads.
constexpr std::uint64_t kMaxFileSize = std::uint64_t(1) << 30;

[[noreturn]] void invalid(const std::string& reason)
{
    throw EPLError("Invalid bitmap: " + reason);
}

[[noreturn]] void rangeError()
{
    throw EPLError("Range check error");
}

// BMP fields are little-endian; assembling bytes explicitly makes the host byte order irrelevant.
std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8)
        | (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

void put16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The TPixelFormat values equal the bits per pixel, so a header's bit count is cast straight to
// the enum.
bool isPixelFormat(std::uint32_t bits)
{
    return bits == 1 || bits == 8 || bits == 24;
}

std::string systemReason(const std::string& what, const std::filesystem::path& path)
{
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// The process's umask, read without changing it (umask() would, for a
// moment, for every thread).
mode_t processUmask()
{
    // Parsed once from the "Umask:" line of /proc/self/status; 022 is assumed when the file or the
    // line is missing.
    static const mode_t mask = [] {
        std::FILE* status = std::fopen("/proc/self/status", "re");
        unsigned value = 022;
        if (status) {
            char line[256];
            while (std::fgets(line, sizeof line, status))
                if (std::sscanf(line, "Umask: %o", &value) == 1)
                    break;
            std::fclose(status);
        }
        return static_cast<mode_t>(value & 0777);
    }();
    return mask;
}

} // namespace

TPalette CreateGrayPalette()
{
    // Entry i is (i, i, i), so an 8-bit pixel's index is its grey level: 0 black, 255 white.
    TPalette palette(256);
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        palette[i] = {v, v, v, 0};
    }
    return palette;
}

TPalette CreateMonochromePalette()
{
    return {{0, 0, 0, 0}, {255, 255, 255, 0}};
}

std::size_t BmpRowStride(std::int64_t width, int bitsPerPixel)
{
    // Rows are padded to whole 32-bit words. Width 10 at 24 bits: (240 + 31) / 32 = 8 words = 32
    // bytes. At 1 bit: (10 + 31) / 32 = 1 word = 4 bytes.
    return static_cast<std::size_t>((width * bitsPerPixel + 31) / 32 * 4);
}

TBitmap::TBitmap(std::int32_t width, std::int32_t height, TPixelFormat format, TPalette palette)
    : format_(format)
{
    if (width < 0 || height < 0)
        throw EPLError("Invalid bitmap size");
    if (!isPixelFormat(static_cast<std::uint32_t>(format)))
        throw EPLError("Invalid pixel format");
    const std::size_t stride = BmpRowStride(width, BitsPerPixel());
    // Tested by division, so stride times height cannot overflow. A zero height skips the test and
    // leaves an empty buffer.
    if (height != 0 && stride > MaxPixelBytes / static_cast<std::size_t>(height))
        throw EPLError("Bitmap too large");
    width_ = width;
    height_ = height;
    stride_ = stride;
    pixels_.assign(stride * static_cast<std::size_t>(height), 0);
    // The palette is set last, because SetPalette's size limit depends on format_.
    SetPalette(std::move(palette));
}

std::uint8_t* TBitmap::ScanLine(std::int32_t y)
{
    if (y < 0 || y >= height_)
        rangeError();
    return pixels_.data() + static_cast<std::size_t>(y) * stride_;
}

const std::uint8_t* TBitmap::ScanLine(std::int32_t y) const
{
    if (y < 0 || y >= height_)
        rangeError();
    return pixels_.data() + static_cast<std::size_t>(y) * stride_;
}

std::uint8_t TBitmap::PixelIndex(std::int32_t x, std::int32_t y) const
{
    // 24-bit pixels have no palette index, so any access to them is a range error, as is an x
    // outside the row. ScanLine checks y.
    if (x < 0 || x >= width_ || format_ == TPixelFormat::pf24bit)
        rangeError();
    const std::uint8_t* row = ScanLine(y);
    if (format_ == TPixelFormat::pf8bit)
        return row[x];
    // 1-bit pixels are packed most significant bit first: x = 10 is bit 7 - 2 = 5 of byte 1.
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

void TBitmap::SetPixelIndex(std::int32_t x, std::int32_t y, std::uint8_t index)
{
    if (x < 0 || x >= width_ || format_ == TPixelFormat::pf24bit)
        rangeError();
    std::uint8_t* row = ScanLine(y);
    if (format_ == TPixelFormat::pf8bit) {
        row[x] = index;
        return;
    }
    if (index > 1)
        rangeError();
    // Sets or clears only this pixel's bit, leaving the other seven pixels in the byte unchanged.
    const auto mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
    row[x >> 3] = static_cast<std::uint8_t>(index ? (row[x >> 3] | mask) : (row[x >> 3] & ~mask));
}

void TBitmap::SetPalette(TPalette palette)
{
    if (format_ == TPixelFormat::pf24bit) {
        palette_.clear();
        return;
    }
    // At most 2^bits entries, so 2 for 1-bit and 256 for 8-bit; a shorter palette is accepted.
    if (palette.size() > (std::size_t(1) << BitsPerPixel()))
        throw EPLError("Invalid bitmap: palette larger than the pixel format allows");
    palette_ = std::move(palette);
}

void TBitmap::LoadFromBytes(std::span<const std::uint8_t> file)
{
    *this = FromBytes(file);
}

void TBitmap::LoadFromFile(const std::filesystem::path& path)
{
    *this = FromFile(path);
}

TBitmap TBitmap::FromBytes(std::span<const std::uint8_t> file)
{
    // The file header and the 4-byte header-size field must be present before anything is read.
    // The full info header length is checked once its size is known.
    if (file.size() < kFileHeaderSize + 4)
        invalid("file too short for its headers");
    if (file[0] != 'B' || file[1] != 'M')
        invalid("no BMP signature");
    const std::uint32_t pixelOffset = get32(file, 10);
    const std::uint32_t headerSize = get32(file, 14);
    // The 108- and 124-byte headers begin with the 40-byte layout read below; their extra fields
    // are not read.
    if (headerSize != 40 && headerSize != 108 && headerSize != 124)
        invalid("unsupported info header size " + std::to_string(headerSize));
    if (file.size() < kFileHeaderSize + headerSize)
        invalid("file too short for its headers");

    const auto width = static_cast<std::int32_t>(get32(file, 18));
    const auto rawHeight = static_cast<std::int32_t>(get32(file, 22));
    const std::uint16_t planes = get16(file, 26);
    const std::uint16_t bits = get16(file, 28);
    const std::uint32_t compression = get32(file, 30);
    const auto xppm = static_cast<std::int32_t>(get32(file, 38));
    const auto yppm = static_cast<std::int32_t>(get32(file, 42));
    const std::uint32_t colorsUsed = get32(file, 46);

    if (planes != 1)
        invalid("planes must be 1, not " + std::to_string(planes));
    if (!isPixelFormat(bits))
        invalid("unsupported bits per pixel " + std::to_string(bits));
    if (compression != 0)
        invalid("compression " + std::to_string(compression) + " not supported, only uncompressed");
    // INT32_MIN has no positive counterpart, so it cannot be negated into a height. A negative
    // height marks a file stored top row first.
    if (width < 0 || rawHeight == INT32_MIN)
        invalid("invalid dimensions");
    const bool topDown = rawHeight < 0;
    const std::int32_t height = topDown ? -rawHeight : rawHeight;

    std::size_t paletteCount = 0;
    if (bits <= 8) {
        const std::size_t full = std::size_t(1) << bits;
        if (colorsUsed > full)
            invalid("palette of " + std::to_string(colorsUsed) + " entries for " + std::to_string(bits)
                    + " bits per pixel");
        // colorsUsed 0 means the full 2^bits palette. A 24-bit image reads no palette.
        paletteCount = colorsUsed == 0 ? full : colorsUsed;
    }
    const std::uint64_t paletteAt = kFileHeaderSize + headerSize;
    const std::uint64_t paletteEnd = paletteAt + 4 * std::uint64_t(paletteCount);
    if (paletteEnd > file.size())
        invalid("palette runs past the end of the file");
    // Pixels must start after the palette. A 40-byte header with 256 entries ends at 14 + 40 +
    // 1024 = 1078.
    if (pixelOffset < paletteEnd)
        invalid("pixels overlap the headers or the palette");

    const std::uint64_t stride = BmpRowStride(width, bits);
    const std::uint64_t pixelBytes = stride * std::uint64_t(height);
    // The first test keeps file.size() - pixelOffset from wrapping. Stride is at most about 6.4e9
    // bytes and height at most 2^31, so their 64-bit product cannot overflow.
    if (pixelOffset > file.size() || pixelBytes > file.size() - pixelOffset)
        invalid("pixel data truncated: " + std::to_string(width) + " x " + std::to_string(height)
                + " needs " + std::to_string(pixelBytes) + " bytes at offset " + std::to_string(pixelOffset)
                + ", the file has " + std::to_string(file.size()));

    // The sizes are now backed by the file, so the allocation is too.
    TBitmap bitmap(width, height, static_cast<TPixelFormat>(bits));
    TPalette palette(paletteCount);
    for (std::size_t i = 0; i < paletteCount; ++i) {
        const std::size_t at = paletteAt + 4 * i;
        // The file stores each entry as blue, green, red, reserved; HeaderBytes writes them back
        // in that order.
        palette[i] = {file[at + 2], file[at + 1], file[at], file[at + 3]};
    }
    bitmap.SetPalette(std::move(palette));
    bitmap.TopDown = topDown;
    bitmap.XPelsPerMeter = xppm;
    bitmap.YPelsPerMeter = yppm;
    // A bottom-up file stores the last row first, so memory row y comes from file row height - 1 -
    // y; with height 3, row 0 comes from file row 2. A zero stride copies nothing.
    for (std::int32_t y = 0; y < height && stride != 0; ++y) {
        const std::int32_t fileRow = topDown ? y : height - 1 - y;
        std::memcpy(bitmap.ScanLine(y), file.data() + pixelOffset + stride * std::uint64_t(fileRow), stride);
    }
    return bitmap;
}

TBitmap TBitmap::FromFile(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EPLError(systemReason("Cannot open", path));
    struct stat st {};
    std::vector<std::uint8_t> bytes;
    bool ok = ::fstat(fd, &st) == 0;
    // Non-regular files and files over 1 GiB are rejected before any read, so a device or a huge
    // file is never loaded.
    if (ok && !S_ISREG(st.st_mode)) {
        ::close(fd);
        invalid(path.string() + " is not a regular file");
    }
    if (ok && static_cast<std::uint64_t>(st.st_size) > kMaxFileSize) {
        ::close(fd);
        invalid(path.string() + " is too large");
    }
    if (ok) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // End of file (n == 0) keeps what was read and leaves FromBytes to reject a short
            // file. A read error sets ok to false and is reported with errno.
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
    }
    if (!ok) {
        const std::string reason = systemReason("Cannot read", path);
        ::close(fd);
        throw EPLError(reason);
    }
    ::close(fd);
    return FromBytes(bytes);
}

std::vector<std::uint8_t> TBitmap::HeaderBytes() const
{
    // Always writes a 40-byte info header with no compression, whatever header was read; the pixel
    // data follows the palette directly.
    const std::size_t paletteBytes = 4 * palette_.size();
    const std::size_t pixelOffset = kFileHeaderSize + kInfoHeaderSize + paletteBytes;
    const std::size_t imageSize = pixels_.size();
    const std::size_t fileSize = pixelOffset + imageSize;
    std::vector<std::uint8_t> out(pixelOffset, 0);
    std::uint8_t* p = out.data();
    p[0] = 'B';
    p[1] = 'M';
    put32(p + 2, static_cast<std::uint32_t>(fileSize));
    put32(p + 10, static_cast<std::uint32_t>(pixelOffset));
    put32(p + 14, kInfoHeaderSize);
    put32(p + 18, static_cast<std::uint32_t>(width_));
    // A negative height tells readers that the rows are stored top row first.
    put32(p + 22, static_cast<std::uint32_t>(TopDown ? -height_ : height_));
    put16(p + 26, 1);
    put16(p + 28, static_cast<std::uint32_t>(BitsPerPixel()));
    put32(p + 34, static_cast<std::uint32_t>(imageSize));
    put32(p + 38, static_cast<std::uint32_t>(XPelsPerMeter));
    put32(p + 42, static_cast<std::uint32_t>(YPelsPerMeter));
    // A full palette is announced as 0 ("all 2^bits colours").
    const bool fullPalette = palette_.size() == (std::size_t(1) << BitsPerPixel());
    put32(p + 46, fullPalette ? 0u : static_cast<std::uint32_t>(palette_.size()));
    std::uint8_t* q = p + kFileHeaderSize + kInfoHeaderSize;
    for (const TPaletteEntry& e : palette_) {
        q[0] = e.Blue;
        q[1] = e.Green;
        q[2] = e.Red;
        q[3] = e.Flags;
        q += 4;
    }
    return out;
}

const std::uint8_t* TBitmap::FileRow(std::int32_t i) const
{
    // Maps the i-th row in file order to memory: the same row for a top-down file, counted from
    // the bottom otherwise.
    return ScanLine(TopDown ? i : height_ - 1 - i);
}

std::vector<std::uint8_t> TBitmap::SaveToBytes() const
{
    std::vector<std::uint8_t> out = HeaderBytes();
    out.reserve(out.size() + pixels_.size());
    for (std::int32_t i = 0; i < height_; ++i)
        out.insert(out.end(), FileRow(i), FileRow(i) + stride_);
    return out;
}

void TBitmap::SaveToFile(const std::filesystem::path& path) const
{
    std::filesystem::path temp = path;
    // The temporary file is a hidden file in the same folder. The rename therefore stays on one
    // file system and replaces the target in one step, so a half-written picture never appears
    // under the target name.
    temp.replace_filename("." + path.filename().string() + ".XXXXXX");
    std::string pattern = temp.string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw EPLError(systemReason("Cannot create", path));
    auto writeAll = [fd](const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    };
    // The rows go out in file order through one small buffer, so a large
    // picture is never copied whole.
    std::vector<std::uint8_t> buffer = HeaderBytes();
    constexpr std::size_t kChunk = 64 * 1024;
    bool ok = true;
    for (std::int32_t i = 0; i < height_ && ok; ++i) {
        // Flushes before a row would push the buffer past 64 KiB. A single row larger than that is
        // still added whole.
        if (buffer.size() + stride_ > kChunk && !buffer.empty()) {
            ok = writeAll(buffer.data(), buffer.size());
            buffer.clear();
        }
        buffer.insert(buffer.end(), FileRow(i), FileRow(i) + stride_);
    }
    ok = ok && writeAll(buffer.data(), buffer.size());
    // mkstemp makes the file 0600; a saved picture gets the usual mode.
    ok = ok && ::fchmod(fd, 0666 & ~processUmask()) == 0;
    if (::close(fd) != 0)
        ok = false;
    // Any failure of write, fchmod, close or rename removes the temporary file and leaves the
    // target as it was.
    if (ok && ::rename(pattern.c_str(), path.c_str()) == 0)
        return;
    const std::string reason = systemReason("Cannot write", path);
    ::unlink(pattern.c_str());
    throw EPLError(reason);
}

TBitmap ConvertToGray8(const TBitmap& bitmap)
{
    TBitmap out(bitmap.Width(), bitmap.Height(), TPixelFormat::pf8bit, CreateGrayPalette());
    out.TopDown = bitmap.TopDown;
    out.XPelsPerMeter = bitmap.XPelsPerMeter;
    out.YPelsPerMeter = bitmap.YPelsPerMeter;
    auto grey = [](unsigned r, unsigned g, unsigned b) {
        // The weights 77, 150 and 29 sum to 256, so the shift divides by 256 with rounding: white
        // gives (65280 + 128) >> 8 = 255.
        return static_cast<std::uint8_t>((r * 77 + g * 150 + b * 29 + 128) >> 8);
    };
    // Indices beyond the palette have no colour of their own; they are read
    // as black, as a display would show them.
    std::uint8_t levels[256] = {};
    const TPalette& palette = bitmap.Palette();
    for (std::size_t i = 0; i < palette.size(); ++i)
        levels[i] = grey(palette[i].Red, palette[i].Green, palette[i].Blue);
    for (std::int32_t y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* src = bitmap.ScanLine(y);
        std::uint8_t* dst = out.ScanLine(y);
        switch (bitmap.PixelFormat()) {
        case TPixelFormat::pf1bit:
            for (std::int32_t x = 0; x < bitmap.Width(); ++x)
                dst[x] = levels[(src[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case TPixelFormat::pf8bit:
            for (std::int32_t x = 0; x < bitmap.Width(); ++x)
                dst[x] = levels[src[x]];
            break;
        case TPixelFormat::pf24bit:
            for (std::int32_t x = 0; x < bitmap.Width(); ++x)
                dst[x] = grey(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
            break;
        }
    }
    return out;
}

} // namespace pl
