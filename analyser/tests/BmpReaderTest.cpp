// The bitmap reader: every stored form it decodes, and damaged or hostile
// files that must load partly or fail without reading outside a buffer.
#include "BmpReader.h"
#include "TempDir.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using linesense::BmpImage;
using linesense::LoadBmpFromMemory;
using lstest::BmpLayout;
using lstest::bmpBytes;

namespace {

BmpImage load(const std::vector<uint8_t>& bytes)
{
    BmpImage image;
    EXPECT_TRUE(LoadBmpFromMemory(bytes.data(), bytes.size(), image));
    return image;
}

struct DecodeCase {
    const char* name;
    BmpLayout layout;
    int32_t kind;
    std::vector<uint8_t> pixels; // top row first
};

// Each stored form with a picture small enough to write out by hand. File
// rows run bottom-up, so the first row of data is the last row expected.
std::vector<DecodeCase> decodeCases()
{
    std::vector<DecodeCase> cases;
    {
        DecodeCase c{"1 bit, 10 wide, rows of 4 bytes", {}, linesense::kPaletteIndexed, {}};
        c.layout = {10, 2, 1, 0, 40, 0, {0, 0xFFFFFF}, 0,
                  {0xC0, 0x40, 0xAA, 0xAA,    // bottom: 1 1 0 0 0 0 0 0 | 0 1
                   0x01, 0x80, 0x55, 0x55}};  // top:    0 0 0 0 0 0 0 1 | 1 0
        c.pixels = {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1};
        cases.push_back(c);
    }
    {
        DecodeCase c{"4 bits plain, high nibble left", {}, linesense::kPaletteIndexed, {}};
        c.layout = {3, 2, 4, 0, 40, 16, std::vector<uint32_t>(16, 0), 0,
                  {0x12, 0x3F, 0xFF, 0xFF, 0xAB, 0xC0, 0, 0}};
        c.pixels = {0xA, 0xB, 0xC, 1, 2, 3};
        cases.push_back(c);
    }
    {
        DecodeCase c{"8 bits plain, rows of 4 bytes", {}, linesense::kPaletteIndexed, {}};
        c.layout = {5, 2, 8, 0, 40, 2, {0, 0xFFFFFF}, 0, {1, 2, 3, 4, 5, 9, 9, 9, 6, 7, 8, 9, 250, 0, 0, 0}};
        c.pixels = {6, 7, 8, 9, 250, 1, 2, 3, 4, 5};
        cases.push_back(c);
    }
    {
        DecodeCase c{"8 bits run-length: runs, literal, move, line and picture ends", {}, linesense::kPaletteIndexed, {}};
        c.layout = {6, 3, 8, 1, 40, 2, {0, 0xFFFFFF}, 0,
                  {3, 7, 0, 3, 1, 2, 3, 0,  // bottom: 7 7 7 1 2 3 (literal padded to even)
                   0, 0,                    // end of line
                   0, 2, 2, 1,              // move right 2, up 1: row 2, column 2
                   2, 9, 0, 1}};            // two 9s, end of picture
        c.pixels = {0, 0, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 7, 7, 7, 1, 2, 3};
        cases.push_back(c);
    }
    {
        DecodeCase c{"8 bits run-length without the end escape", {}, linesense::kPaletteIndexed, {}};
        c.layout = {4, 2, 8, 1, 40, 2, {0, 0xFFFFFF}, 0, {4, 5, 0, 0, 2, 6}};
        c.pixels = {6, 6, 0, 0, 5, 5, 5, 5};
        cases.push_back(c);
    }
    {
        DecodeCase c{"4 bits run-length: alternating nibbles, literal nibbles", {}, linesense::kPaletteIndexed, {}};
        c.layout = {7, 2, 4, 2, 40, 16, std::vector<uint32_t>(16, 0), 0,
                  {5, 0x1A, 0, 0,            // bottom: 1 A 1 A 1
                   0, 3, 0x23, 0x40, 0, 1}}; // top: 2 3 4 (two bytes, already even)
        c.pixels = {2, 3, 4, 0, 0, 0, 0, 1, 0xA, 1, 0xA, 1, 0, 0};
        cases.push_back(c);
    }
    {
        DecodeCase c{"24 bits, 3 wide: 9 pixel bytes and 3 padding bytes per row", {}, linesense::kRgb24, {}};
        c.layout = {3, 1, 24, 0, 40, 0, {}, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE}};
        c.pixels = {3, 2, 1, 6, 5, 4, 9, 8, 7};
        cases.push_back(c);
    }
    {
        DecodeCase c{"24 bits, 2 rows of 1 pixel, 1 padding byte each", {}, linesense::kRgb24, {}};
        c.layout = {1, 2, 24, 0, 40, 0, {}, 0, {1, 2, 3, 0xEE, 4, 5, 6, 0xEE}};
        c.pixels = {6, 5, 4, 3, 2, 1};
        cases.push_back(c);
    }
    {
        DecodeCase c{"32 bits, no row padding", {}, linesense::kRgb32, {}};
        c.layout = {1, 2, 32, 0, 40, 0, {}, 0, {1, 2, 3, 0xEE, 4, 5, 6, 0xEE}};
        c.pixels = {6, 5, 4, 3, 2, 1};
        cases.push_back(c);
    }
    {
        DecodeCase c{"64-byte Windows header with a gap before the pixels", {}, linesense::kPaletteIndexed, {}};
        c.layout = {8, 1, 8, 0, 64, 2, {0, 0xFFFFFF}, 6, {1, 2, 3, 4, 5, 6, 7, 8}};
        c.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
        cases.push_back(c);
    }
    {
        DecodeCase c{"OS/2 header: three-byte palette, no gap", {}, linesense::kPaletteIndexed, {}};
        c.layout = {8, 1, 1, 0, 12, 0, {0x000000, 0x123456}, 0, {0x81, 0, 0, 0}};
        c.pixels = {1, 0, 0, 0, 0, 0, 0, 1};
        cases.push_back(c);
    }
    return cases;
}

TEST(BmpReader, DecodesEveryStoredForm)
{
    for (const DecodeCase& c : decodeCases()) {
        SCOPED_TRACE(c.name);
        const BmpImage image = load(bmpBytes(c.layout));
        EXPECT_EQ(image.width, c.layout.width);
        EXPECT_EQ(image.height, c.layout.height);
        EXPECT_EQ(image.bitCount, c.layout.bitCount);
        EXPECT_EQ(image.kind, c.kind);
        EXPECT_EQ(image.pixels, c.pixels);
    }
}

TEST(BmpReader, OneBitRowsAreRoundedToFourBytes)
{
    // 100 pixels occupy 16 bytes per row; the rows must not run together.
    lstest::Grid g(100, 3);
    g.at(0, 99) = 1;
    g.at(1, 0) = 1;
    g.at(2, 50) = 1;
    const auto bytes = lstest::oneBitBmp(g);
    EXPECT_EQ(bytes.size(), 62u + 3 * 16);
    EXPECT_EQ(load(bytes).pixels, g.v);
}

TEST(BmpReader, FillsThePaletteInRedGreenBlue)
{
    BmpLayout s{1, 1, 8, 0, 40, 3, {0x102030, 0x405060, 0xA0B0C0}, 0, {2, 0, 0, 0}};
    const BmpImage image = load(bmpBytes(s));
    EXPECT_EQ(image.red[2], 0xA0);
    EXPECT_EQ(image.green[2], 0xB0);
    EXPECT_EQ(image.blue[2], 0xC0);
    EXPECT_EQ(image.red[0], 0x10);
}

TEST(BmpReader, TruncatedDataLoadsWhatWasThere)
{
    // Two of four 1-bit rows present: the bottom rows decode, the top stay 0.
    lstest::Grid g(8, 4, 1);
    auto bytes = lstest::oneBitBmp(g);
    bytes.resize(bytes.size() - 8);
    const BmpImage image = load(bytes);
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));

    // Only the file header: a zero picture, still a load.
    BmpImage tiny;
    const uint8_t header[] = {'B', 'M', 0, 0};
    EXPECT_TRUE(LoadBmpFromMemory(header, sizeof header, tiny));
    EXPECT_EQ(tiny.width, 0);
    EXPECT_TRUE(tiny.pixels.empty());
}

TEST(BmpReader, RunLengthDataNeverWritesOutsideThePicture)
{
    const std::vector<std::vector<uint8_t>> hostile = {
        {255, 1, 255, 2, 0, 1},                 // runs far past the row end
        {0, 2, 255, 255, 0, 2, 255, 255, 9, 1}, // moves past the picture, then a run
        {0, 0, 0, 0, 0, 0, 0, 0, 5, 5},         // more line ends than rows
        {0, 200, 1, 2, 3},                       // literal run cut off by the file end
        {0, 255},                                // literal run with no data at all
    };
    for (const auto& data : hostile) {
        for (uint16_t bits : {uint16_t{4}, uint16_t{8}}) {
            BmpLayout s{3, 2, bits, bits == 4 ? 2u : 1u, 40, 2, {0, 0xFFFFFF}, 0, data};
            const BmpImage image = load(bmpBytes(s));
            EXPECT_EQ(image.pixels.size(), 6u);
        }
    }
    BmpLayout s{3, 1, 8, 1, 40, 2, {0, 0xFFFFFF}, 0, {255, 4}};
    EXPECT_EQ(load(bmpBytes(s)).pixels, (std::vector<uint8_t>{4, 4, 4}));
}

TEST(BmpReader, UnknownCompressionLeavesThePixelsZero)
{
    BmpLayout s{2, 1, 8, 3, 40, 2, {0, 0xFFFFFF}, 0, {5, 5, 0, 0}};
    testing::internal::CaptureStderr();
    const BmpImage image = load(bmpBytes(s));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "unknown BMP compression type 0x3\n");
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{0, 0}));
}

TEST(BmpReader, RefusesWhatCannotBeAllocated)
{
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        uint16_t bits;
    };
    const Case cases[] = {
        {"top-down (negative height)", 8, -8, 1},
        {"negative width", -8, 8, 1},
        {"huge 1-bit", 0x7FFFFFFF, 0x7FFFFFFF, 1},
        {"over the pixel limit", 1 << 13, (1 << 11) + 1, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpLayout s{c.width, c.height, c.bits, 0, 40, 0, {}, 0, {0xFF, 0xFF, 0xFF, 0xFF}};
        const auto bytes = bmpBytes(s);
        BmpImage image;
        EXPECT_FALSE(LoadBmpFromMemory(bytes.data(), bytes.size(), image));
    }
    // At the limit a picture still loads.
    BmpLayout s{1 << 13, 1 << 11, 8, 0, 40, 0, {}, 0, {}};
    const auto bytes = bmpBytes(s);
    BmpImage image;
    EXPECT_TRUE(LoadBmpFromMemory(bytes.data(), bytes.size(), image));
}

TEST(BmpReader, PictureWithoutRowsOrColumnsLoadsEmpty)
{
    // Found by fuzzing: a row of two billion pixels of a picture no row
    // high sized a row buffer; the other way round, two billion empty rows
    // were read one by one.
    for (auto [w, h] : {std::pair{0x71000008, 0}, {0, 0x7FFFFFFF}}) {
        BmpLayout s{w, h, 8, 0, 40, 2, {0, 0xFFFFFF}, 0, {1, 2, 3, 4}};
        const BmpImage image = load(bmpBytes(s));
        EXPECT_EQ(image.width, w);
        EXPECT_EQ(image.height, h);
        EXPECT_TRUE(image.pixels.empty());
    }
}

TEST(BmpReader, HugePaletteCountStopsAtTheFileEnd)
{
    BmpLayout s{1, 1, 8, 0, 40, 0xFFFFFFFF, {0x010203}, 0, {}};
    const BmpImage image = load(bmpBytes(s));
    EXPECT_EQ(image.red[0], 1);
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{0}));
}

TEST(BmpReader, LoadsFilesAndFailsOnMissingOnes)
{
    pltest::TempDir dir;
    lstest::Grid g(5, 2);
    g.at(1, 4) = 1;
    lstest::writeBytes(dir / "a.bmp", lstest::oneBitBmp(g));
    BmpImage image;
    ASSERT_TRUE(linesense::LoadBmp((dir / "a.bmp").c_str(), image));
    EXPECT_EQ(image.pixels, g.v);
    EXPECT_FALSE(linesense::LoadBmp((dir / "missing.bmp").c_str(), image));
    EXPECT_FALSE(linesense::LoadBmp(nullptr, image));
}

} // namespace
