/*
 * Tests the BMP reader and writer of TBitmap. They check the exact bytes written for 1-bit and
 * 8-bit pictures and byte-for-byte round trips over each tested format and row order. They also
 * check that malformed files are refused with a reason, along with file handling, index checks and
 * grey conversion. Pictures built with patterned are saved with SaveToBytes or SaveToFile and read
 * back with FromBytes, FromFile or LoadFromBytes, then compared whole with TBitmap equality. hexOf
 * turns file bytes into hex so expected headers read as their little-endian fields, and put32
 * patches those fields to make malformed files.
 */
#include "PLGraphics.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using pl::TBitmap;
using pl::TPixelFormat;
using Bytes = std::vector<std::uint8_t>;

// Renders up to count bytes starting at index from as two lowercase hex digits each, high nibble
// first; it stops at the end of b, so a start past the end gives an empty string and the default
// count takes the rest. Example: bytes 0x42 0x4d give "424d".
std::string hexOf(const Bytes& b, std::size_t from = 0, std::size_t count = std::string::npos)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = from; i < b.size() && i - from < count; ++i) {
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

// Writes v little-endian into the four bytes at index at, lowest byte first, as BMP header fields
// are stored; it indexes rather than appends, so b must already hold at + 4 bytes. Example: 108
// becomes 6c 00 00 00.
void put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A picture whose every pixel byte differs, so that a swapped row or a lost
// padding byte shows.
TBitmap patterned(std::int32_t width, std::int32_t height, TPixelFormat format, pl::TPalette palette = {})
{
    TBitmap bitmap(width, height, format, std::move(palette));
    // Counts the bytes a row really uses, rounding a partial byte up: width 13 at 1 bit gives (13
    // + 7) / 8 = 2, width 3 at 24 bits gives 9. Row padding past these bytes is left as the
    // constructor made it, so the round trip also checks that padding.
    const std::size_t used = (std::size_t(width) * bitmap.BitsPerPixel() + 7) / 8;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::size_t i = 0; i < used; ++i)
            bitmap.ScanLine(y)[i] = static_cast<std::uint8_t>(y * 37 + i * 11 + 1);
    return bitmap;
}

// 16 pixels at 1 bit fill 2 bytes, padded to 4 per row; with two 4-byte palette entries the pixels
// start at 14 + 40 + 8 = 62 and the file is 62 + 2 * 4 = 70 bytes.
TEST(Bitmap, WritesTheOneBitLineImageLayoutByteForByte)
{
    TBitmap bitmap(16, 2, TPixelFormat::pf1bit, pl::CreateMonochromePalette());
    bitmap.XPelsPerMeter = 3790;
    bitmap.YPelsPerMeter = 3800;
    // Pixels are packed from the most significant bit, so 0x80 in byte 0 is pixel 0 and 0x01 in
    // byte 1 is pixel 15; index 1 is white in the monochrome palette.
    bitmap.ScanLine(0)[0] = 0x80; // top row: leftmost pixel white
    bitmap.ScanLine(1)[1] = 0x01; // bottom row: rightmost pixel white
    EXPECT_EQ(bitmap.PixelIndex(0, 0), 1);
    EXPECT_EQ(bitmap.PixelIndex(15, 1), 1);
    EXPECT_EQ(bitmap.PixelIndex(1, 0), 0);

    const Bytes file = bitmap.SaveToBytes();
    // Each row is written as its 2 pixel bytes plus 2 zero bytes, so the bottom row gives 0001
    // 0000 and the top row 8000 0000.
    EXPECT_EQ(hexOf(file),
              "424d" "46000000" "00000000" "3e000000"           // file header: size 70, pixels at 62
              "28000000" "10000000" "02000000" "0100" "0100"    // 40-byte header, 16 x 2, 1 plane, 1 bit
              "00000000" "08000000" "ce0e0000" "d80e0000"       // uncompressed, 8 bytes, 3790 x 3800 ppm
              "00000000" "00000000"                             // colours used, important
              "00000000" "ffffff00"                             // black, white
              "00010000" "80000000");                           // bottom row first
}

// A grey palette has 256 entries of 4 bytes, so pixels start at 14 + 40 + 1024 = 1078, and each
// 3-byte row is padded to 4.
TEST(Bitmap, WritesEightBitGreyImagesWithTheFullPaletteAndBottomUpRows)
{
    TBitmap bitmap(3, 2, TPixelFormat::pf8bit, pl::CreateGrayPalette());
    bitmap.ScanLine(0)[0] = 7;
    bitmap.ScanLine(1)[2] = 9;
    const Bytes file = bitmap.SaveToBytes();
    ASSERT_EQ(file.size(), 14u + 40 + 1024 + 2 * 4);
    EXPECT_EQ(hexOf(file, 10, 4), "36040000"); // pixels at 1078
    EXPECT_EQ(hexOf(file, 28, 2), "0800");
    // Offset 46 is the colours-used field: a palette of all 256 entries is written as 0 here,
    // while a shorter one is written as its count.
    EXPECT_EQ(hexOf(file, 46, 4), "00000000");
    // Palette entry 200 sits at 54 + 4 * 200 and is stored blue, green, red, reserved, so grey 200
    // reads c8 c8 c8 00.
    EXPECT_EQ(hexOf(file, 54 + 4 * 200, 4), "c8c8c800");
    // The bottom row (9 in column 2) comes before the top row (7 in column 0), each followed by
    // one padding byte.
    EXPECT_EQ(hexOf(file, 1078), "00000900" "07000000");
}

TEST(Bitmap, EveryLayoutSurvivesARoundTripByteForByte)
{
    // A 16-entry palette for an 8-bit picture, so the written colours-used count is neither 0 nor
    // 256.
    pl::TPalette sixteen(16);
    for (int i = 0; i < 16; ++i)
        sixteen[i] = {static_cast<std::uint8_t>(i), 0, static_cast<std::uint8_t>(255 - i), 0};
    struct Case {
        const char* name;
        TBitmap bitmap;
    };
    std::vector<Case> cases = {
        {"1 bit, width not a multiple of 8", patterned(13, 5, TPixelFormat::pf1bit, pl::CreateMonochromePalette())},
        {"1 bit, width 32", patterned(32, 3, TPixelFormat::pf1bit, pl::CreateMonochromePalette())},
        {"8 bit grey, padded rows", patterned(5, 4, TPixelFormat::pf8bit, pl::CreateGrayPalette())},
        {"8 bit, short palette", patterned(7, 2, TPixelFormat::pf8bit, sixteen)},
        {"24 bit, padded rows", patterned(3, 3, TPixelFormat::pf24bit)},
        {"empty", TBitmap(0, 0, TPixelFormat::pf8bit, pl::CreateGrayPalette())},
        {"no rows", TBitmap(9, 0, TPixelFormat::pf1bit, pl::CreateMonochromePalette())},
        {"no columns", TBitmap(0, 3, TPixelFormat::pf8bit, pl::CreateGrayPalette())},
    };
    for (auto& c : cases) {
        for (bool topDown : {false, true}) {
            if (topDown && c.bitmap.Height() == 0)
                continue; // a height of 0 has no sign to tell the order
            SCOPED_TRACE(std::string(c.name) + (topDown ? ", top-down" : ", bottom-up"));
            // Both fields are set on the case itself, so the top-down pass writes the bitmap the
            // bottom-up pass already changed; equality below then covers TopDown and the
            // resolution too.
            c.bitmap.TopDown = topDown;
            c.bitmap.XPelsPerMeter = 2835;
            const Bytes file = c.bitmap.SaveToBytes();
            const TBitmap back = TBitmap::FromBytes(file);
            // Equality alone would miss header bytes the reader ignores; saving the read picture
            // again and comparing bytes catches those.
            EXPECT_EQ(back, c.bitmap);
            EXPECT_EQ(back.SaveToBytes(), file);
        }
    }
}

// The same picture saved in both row orders must read back with identical rows.
TEST(Bitmap, TopDownAndBottomUpFilesGiveTheSamePicture)
{
    TBitmap bitmap = patterned(6, 4, TPixelFormat::pf8bit, pl::CreateGrayPalette());
    Bytes bottomUp = bitmap.SaveToBytes();
    bitmap.TopDown = true;
    Bytes topDown = bitmap.SaveToBytes();
    // Offset 22 is the height field; a top-down file stores the height negated, so 4 rows become
    // -4, fcffffff.
    EXPECT_EQ(hexOf(topDown, 22, 4), "fcffffff");
    const TBitmap a = TBitmap::FromBytes(bottomUp);
    const TBitmap b = TBitmap::FromBytes(topDown);
    // The reader puts rows into one order whichever way the file stores them, so ScanLine(y) names
    // the same row for both files.
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(std::memcmp(a.ScanLine(y), b.ScanLine(y), a.RowStride()), 0) << "row " << y;
}

TEST(Bitmap, ReadsLongerInfoHeadersAndPaletteCountsFromTheHeader)
{
    // Three palette entries are written with the count 3 at offset 46 and only 12 palette bytes,
    // so pixels start at 54 + 12.
    const TBitmap bitmap = patterned(4, 2, TPixelFormat::pf8bit, pl::TPalette(3, {1, 2, 3, 0}));
    Bytes file = bitmap.SaveToBytes();
    EXPECT_EQ(hexOf(file, 46, 4), "03000000");
    // The same file with a 108-byte header: 68 more bytes after the first 40.
    Bytes longer(file.begin(), file.begin() + 54);
    // The 68 zero bytes go right after the first 40 header bytes, before the palette.
    longer.insert(longer.end(), 68, 0);
    longer.insert(longer.end(), file.begin() + 54, file.end());
    // The header size at 14, the pixel offset at 10 and the file size at 2 are patched to fit the
    // longer layout; the offset is 14 + 108 header bytes + 12 palette bytes.
    put32(longer, 14, 108);
    put32(longer, 10, static_cast<std::uint32_t>(54 + 68 + 12));
    put32(longer, 2, static_cast<std::uint32_t>(longer.size()));
    EXPECT_EQ(TBitmap::FromBytes(longer), bitmap);
}

// Each case breaks one field of a sound file; the reader must throw EPLError whose text holds
// "Invalid bitmap: " and the expected reason.
TEST(Bitmap, RejectsFilesThatDoNotHoldTogether)
{
    const Bytes good = patterned(8, 4, TPixelFormat::pf8bit, pl::CreateGrayPalette()).SaveToBytes();
    const Bytes mono = patterned(8, 4, TPixelFormat::pf1bit, pl::CreateMonochromePalette()).SaveToBytes();
    struct Case {
        const char* name;
        Bytes file;
        const char* reason;
    };
    // Takes the file by value so each case patches its own copy.
    auto with = [](Bytes b, std::size_t at, std::uint32_t v) {
        put32(b, at, v);
        return b;
    };
    auto cut = [](const Bytes& b, std::size_t size) { return Bytes(b.begin(), b.begin() + size); };
    Bytes badSignature = good;
    badSignature[0] = 'X';
    Bytes twoPlanes = good;
    // Offset 26 is the planes field and 28 the bits per pixel; only their low bytes are changed.
    twoPlanes[26] = 2;
    Bytes fourBits = good;
    fourBits[28] = 4;
    pl::TPalette sixteen(16);
    // Its header states 16 entries at offset 46; patched to 0 it claims all 256, 1024 bytes that
    // the 54 + 64 + 32 = 150-byte file cannot hold.
    const Bytes shortPalette = patterned(8, 4, TPixelFormat::pf8bit, sixteen).SaveToBytes();
    // A width or height of 0x7fffffff, or the top-down 0x80000001, asks for more pixel bytes than
    // the file has and counts as truncated, while 0x80000000, whose negation does not fit in 32
    // bits, is refused as bad dimensions. Cutting at 54 + 512 leaves half of the 1024 palette
    // bytes. A 1-bit picture can index only 2 entries, so 3 is refused. An offset of 54 + 1000
    // points into the palette.
    const std::vector<Case> cases = {
        {"empty", {}, "too short"},
        {"headers cut", cut(good, 30), "too short"},
        {"no signature", badSignature, "signature"},
        {"core header", with(good, 14, 12), "info header size 12"},
        {"two planes", twoPlanes, "planes"},
        {"4 bits per pixel", fourBits, "bits per pixel 4"},
        {"RLE8", with(good, 30, 1), "compression 1 not supported"},
        {"RLE4", with(mono, 30, 2), "compression 2 not supported"},
        {"pixels cut by one byte", cut(good, good.size() - 1), "truncated"},
        {"huge width", with(good, 18, 0x7fffffff), "truncated"},
        {"huge height", with(good, 22, 0x7fffffff), "truncated"},
        {"huge top-down height", with(good, 22, 0x80000001), "truncated"},
        {"lowest height", with(good, 22, 0x80000000), "dimensions"},
        {"negative width", with(good, 18, 0xfffffff0), "dimensions"},
        {"palette past the end", cut(good, 54 + 512), "palette runs past"},
        {"palette larger than the format", with(mono, 46, 3), "palette of 3 entries"},
        {"short palette read as a full one", with(shortPalette, 46, 0), "palette runs past"},
        {"pixels inside the palette", with(good, 10, 54 + 1000), "overlap"},
        {"pixel offset beyond the file", with(good, 10, 0xfffffff0), "truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            TBitmap::FromBytes(c.file);
            ADD_FAILURE() << "accepted";
        } catch (const pl::EPLError& e) {
            EXPECT_NE(std::string(e.what()).find("Invalid bitmap: "), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

// A failed load must not change the bitmap: LoadFromBytes has to check the whole file before
// touching the picture.
TEST(Bitmap, ALoadThatFailsLeavesTheBitmapAsItWas)
{
    TBitmap bitmap = patterned(3, 3, TPixelFormat::pf24bit);
    const TBitmap before = bitmap;
    // Two bytes hold only the signature, so the load fails on size.
    EXPECT_THROW(bitmap.LoadFromBytes(Bytes{'B', 'M'}), pl::EPLError);
    EXPECT_EQ(bitmap, before);
}

TEST(Bitmap, FilesAreReplacedWholeAndReadBack)
{
    pltest::TempDir dir;
    const auto path = dir / "loi.bmp";
    // The old file is longer than the picture needs, so a save that kept the old tail would show
    // in the size check.
    pltest::writeFile(path, std::string(5000, 'x'));
    const TBitmap bitmap = patterned(10, 3, TPixelFormat::pf8bit, pl::CreateGrayPalette());
    bitmap.SaveToFile(path);
    EXPECT_EQ(pltest::readFile(path).size(), bitmap.SaveToBytes().size());
    EXPECT_EQ(TBitmap::FromFile(path), bitmap);
    // The folder holds only the saved file afterwards, so no other file is left behind by the
    // save.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    try {
        // A missing file fails with a message naming its path.
        TBitmap::FromFile(dir / "missing.bmp");
        ADD_FAILURE() << "a missing file was read";
    } catch (const pl::EPLError& e) {
        EXPECT_NE(std::string(e.what()).find("missing.bmp"), std::string::npos) << e.what();
    }
    // A folder given as the file fails to load, and a path whose folder does not exist fails to
    // save.
    EXPECT_THROW(TBitmap::FromFile(dir.path()), pl::EPLError);
    EXPECT_THROW(bitmap.SaveToFile(dir / "no-such-folder" / "x.bmp"), pl::EPLError);
}

TEST(Bitmap, SizesAndIndexesAreChecked)
{
    EXPECT_THROW(TBitmap(-1, 1, TPixelFormat::pf8bit), pl::EPLError);
    // The largest int32 for both sides makes the picture size overflow, so construction must
    // refuse it.
    EXPECT_THROW(TBitmap(0x7fffffff, 0x7fffffff, TPixelFormat::pf24bit), pl::EPLError);
    TBitmap bitmap(4, 2, TPixelFormat::pf1bit);
    // Rows run from 0 to Height() - 1 and columns from 0 to Width() - 1.
    EXPECT_THROW(bitmap.ScanLine(2), pl::EPLError);
    EXPECT_THROW(bitmap.ScanLine(-1), pl::EPLError);
    EXPECT_THROW(bitmap.PixelIndex(4, 0), pl::EPLError);
    // A 1-bit pixel holds only 0 or 1, and a 1-bit bitmap takes at most two palette entries.
    EXPECT_THROW(bitmap.SetPixelIndex(0, 0, 2), pl::EPLError);
    EXPECT_THROW(bitmap.SetPalette(pl::TPalette(3)), pl::EPLError);
    // Pixel 3 is the fourth bit from the top of byte 0, 0x10; setting it back to 0 clears just
    // that bit.
    bitmap.SetPixelIndex(3, 1, 1);
    EXPECT_EQ(bitmap.ScanLine(1)[0], 0x10);
    bitmap.SetPixelIndex(3, 1, 0);
    EXPECT_EQ(bitmap.ScanLine(1)[0], 0x00);
    // A 24-bit picture drops a given palette and has no index to read.
    TBitmap colour(1, 1, TPixelFormat::pf24bit, pl::CreateGrayPalette());
    EXPECT_TRUE(colour.Palette().empty());
    EXPECT_THROW(colour.PixelIndex(0, 0), pl::EPLError);
}

TEST(Bitmap, GreyConversionMakesBlackZeroAndWhite255)
{
    TBitmap mono(9, 1, TPixelFormat::pf1bit, pl::CreateMonochromePalette());
    // 0xA0 sets pixels 0 and 2, and 0x80 in the second byte sets pixel 8; nine pixels span two
    // bytes.
    mono.ScanLine(0)[0] = 0xA0;
    mono.ScanLine(0)[1] = 0x80;
    const TBitmap fromMono = pl::ConvertToGray8(mono);
    EXPECT_EQ(fromMono.PixelFormat(), TPixelFormat::pf8bit);
    // The result has the full grey palette, so each pixel byte is its own grey level.
    EXPECT_EQ(fromMono.Palette(), pl::CreateGrayPalette());
    const std::vector<int> expected = {255, 0, 255, 0, 0, 0, 0, 0, 255};
    for (int x = 0; x < 9; ++x)
        EXPECT_EQ(fromMono.ScanLine(0)[x], expected[x]) << x;

    // An inverted palette: index 0 is white.
    TBitmap inverted(2, 1, TPixelFormat::pf1bit, {{255, 255, 255, 0}, {0, 0, 0, 0}});
    // Conversion goes by the palette's colours, not the raw index, so index 1 here becomes 0.
    inverted.SetPixelIndex(1, 0, 1);
    EXPECT_EQ(pl::ConvertToGray8(inverted).ScanLine(0)[0], 255);
    EXPECT_EQ(pl::ConvertToGray8(inverted).ScanLine(0)[1], 0);

    TBitmap colour(3, 1, TPixelFormat::pf24bit);
    // 24-bit pixels are stored blue, green, red, so byte 5 is the red of pixel 1, and pixel 2
    // stays all zero.
    std::memset(colour.ScanLine(0), 255, 3);         // white
    colour.ScanLine(0)[5] = 255;                      // pure red
    const TBitmap fromColour = pl::ConvertToGray8(colour);
    EXPECT_EQ(fromColour.ScanLine(0)[0], 255);
    EXPECT_EQ(fromColour.ScanLine(0)[1], 77);
    EXPECT_EQ(fromColour.ScanLine(0)[2], 0);

    // 8-bit pixels beyond a short palette read as black.
    TBitmap shortPalette(2, 1, TPixelFormat::pf8bit, {{255, 255, 255, 0}});
    // Index 200 has no entry in a one-entry palette, so it converts to 0.
    shortPalette.ScanLine(0)[1] = 200;
    EXPECT_EQ(pl::ConvertToGray8(shortPalette).ScanLine(0)[0], 255);
    EXPECT_EQ(pl::ConvertToGray8(shortPalette).ScanLine(0)[1], 0);
}

} // namespace
