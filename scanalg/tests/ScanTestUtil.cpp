/*
 * Supports the scan-algorithm tests. WorkDir makes a fresh temporary folder with a tmp subfolder
 * the current directory and returns to the old one on destruction. readBmp loads a whole bitmap
 * file and reads its size from the header so Bmp::black can index pixels. runScan drives one swipe
 * through a ScanContext until doProc reports nothing left, then fetches the event and the line
 * image, checking guard bytes behind the work buffer.
 */
#include "ScanTestUtil.h"

#include <fstream>
#include <iterator>

namespace scantest {

// old_ is captured before the body changes the working directory; dir_ is declared first, so its
// folder already exists here.
WorkDir::WorkDir() : old_(std::filesystem::current_path())
{
    std::filesystem::create_directory(dir_.path() / "tmp");
    std::filesystem::current_path(dir_.path());
}

WorkDir::~WorkDir()
{
    // The error_code overload keeps the destructor from throwing when the old folder has gone.
    std::error_code ignored;
    std::filesystem::current_path(old_, ignored);
}

namespace {
// Reads four bytes at `at` as a little-endian value: the loop starts at the highest byte, so
// b[at+3] ends in the top 8 bits, and bytes 01 02 00 00 give 0x0201.
uint32_t get32(const std::string& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}
} // namespace

bool Bmp::black(uint32_t x, uint32_t y) const
{
    // Rows are padded to whole 32-bit words: width 100 gives (131 / 32) * 4 = 16 bytes per row.
    const uint32_t rowBytes = (width + 31) / 32 * 4;
    // Rows are stored bottom-up after the first 62 bytes, so picture row y lies height-1-y rows
    // in; a clear bit counts as black.
    const size_t at = 62 + static_cast<size_t>(height - 1 - y) * rowBytes + x / 8;
    return (static_cast<uint8_t>(bytes.at(at)) & (0x80u >> (x % 8))) == 0;
}

Bmp readBmp(const std::filesystem::path& file)
{
    Bmp bmp;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return bmp;
    bmp.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file shorter than the 62 bytes black() skips, or without the BM signature, comes back with
    // valid false.
    if (bmp.bytes.size() < 62 || bmp.bytes[0] != 'B' || bmp.bytes[1] != 'M')
        return bmp;
    bmp.width = get32(bmp.bytes, 18);
    bmp.height = get32(bmp.bytes, 22);
    bmp.valid = true;
    return bmp;
}

ScanResult runScan(ovscan::ScanContext& ctx, int32_t algFlags, int32_t options, int32_t debugFlags,
                   const std::vector<uint8_t>& swipe, size_t bufferBytes, int32_t forceInverted,
                   int32_t reverseBits)
{
    ScanResult r;
    // The 64 extra bytes filled with 0xA5 are guard bytes; only the first bufferBytes are handed
    // over, and a size of zero passes no buffer at all.
    std::vector<uint8_t> buffer(bufferBytes + 64, 0xA5);
    ctx.initAlg(algFlags, options, 0, debugFlags, bufferBytes ? buffer.data() : nullptr);
    ctx.setCapacity(static_cast<uint32_t>(bufferBytes));
    ctx.dataScanned(swipe.data(), static_cast<int32_t>(swipe.size()), forceInverted, reverseBits);
    const int32_t length = static_cast<int32_t>(swipe.size());
    for (;;) {
        // allReturnsPending stays true only while every positive return equals the whole swipe
        // length; the loop also gives up after a million calls.
        int32_t left = ctx.doProc();
        ++r.calls;
        if (left <= 0)
            break;
        if (left != length)
            r.allReturnsPending = false;
        if (r.calls > 1000000)
            break;
    }
    r.event = 1;
    ctx.getEvent(&r.event, &r.width, &r.height);
    // The image is fetched only for an event in 1..0xFFFF with a positive size; it holds width/8
    // bytes per row, so 256 by 100 gives 3200 bytes.
    if (r.event >= 1 && r.event <= 0xFFFF && r.width > 0 && r.height > 0) {
        r.image.assign(static_cast<size_t>(r.width / 8) * static_cast<size_t>(r.height), 0);
        ctx.getLOI(r.image.data());
    }
    // Nothing may land in the guard bytes behind the buffer.
    for (size_t i = bufferBytes; i < buffer.size(); ++i) {
        if (buffer[i] != 0xA5) {
            r.event = -999;
            break;
        }
    }
    return r;
}

std::unique_ptr<ovscan::ScanContext> makeContext()
{
    return std::make_unique<ovscan::ScanContext>();
}

std::vector<uint8_t> paperLines(int lines)
{
    // Every byte starts as 0xFF, set bits being paper; byte 0 of each line becomes 0xF0, so 3
    // lines give 48 bytes.
    std::vector<uint8_t> data(static_cast<size_t>(lines) * 16, 0xFF);
    for (int l = 0; l < lines; ++l)
        data[static_cast<size_t>(l) * 16] = 0xF0;
    return data;
}

} // namespace scantest
