// Decoding of sensor lines into cells and the repairs made in the buffer.
#include "ScanTestUtil.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ovscan::ScanContext;

// Hands over a swipe and decodes one line of it, without the cycle.
struct Decoder {
    std::unique_ptr<ScanContext> ctx = scantest::makeContext();
    // Initialises the context without a work buffer and begins pass 1, so the tests below can
    // decode single lines, sometimes out of order.
    Decoder(int32_t algFlags, int32_t options, int32_t debugFlags, const std::vector<uint8_t>& data)
    {
        ctx->initAlg(algFlags, options, 0, debugFlags, nullptr);
        ctx->dataScanned(data.data(), static_cast<int32_t>(data.size()), 0, 0);
        ctx->beginPass1();
    }
    // Decodes line l and returns the cells that currentCells shows for it.
    const int16_t* line(int l)
    {
        ctx->pass1Line(l);
        return ctx->currentCells();
    }
    // Reads the swipe through the context's own input, so repairs the context made to the bytes
    // show here; lines are taken as 16 bytes.
    const uint8_t* bytes(int l) const { return ctx->input() + l * 16; }
};

TEST(SensorDecode, ShortLineNibblesMapToHalfCells)
{
    // Two pixels per half-cell; the outer pixels alone (nibble 9) are noise.
    const int16_t expected[16] = {0x00, 0x0F, 0x0F, 0x0F, 0xF0, 0xFF, 0xFF, 0xFF,
                                  0xF0, 0x00, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF};
    // Sixteen 16-byte lines; line n carries nibble n in both halves of byte 3, so half-cells 6 and
    // 7 must give the same value.
    std::vector<uint8_t> data(16 * 16, 0);
    for (int n = 0; n < 16; ++n)
        data[static_cast<size_t>(n) * 16 + 3] = static_cast<uint8_t>(n | (n << 4));
    // algFlags 1 goes with the 16-byte lines here, and 0 with the 26-byte lines of the next test.
    Decoder d(1, 0, 0, data);
    for (int n = 0; n < 16; ++n) {
        const int16_t* cells = d.line(n);
        EXPECT_EQ(cells[6], expected[n]) << "nibble " << n;
        EXPECT_EQ(cells[7], expected[n]) << "nibble " << n;
    }
}

TEST(SensorDecode, LongLineBytesNeedTwoNeighbouringPixels)
{
    struct Case {
        uint8_t byte;
        int16_t cell;
    } cases[] = {{0x55, 0x00}, {0x33, 0xFF}, {0x03, 0x0F}, {0x30, 0xF0}, {0x06, 0x0F},
                 {0x0C, 0x0F}, {0x09, 0x00}, {0x01, 0x00}, {0xC0, 0xF0}, {0xFF, 0xFF}};
    // Each case gets its own 26-byte line with the byte under test at index 10, which is read back
    // as cell 10.
    std::vector<uint8_t> data;
    for (const Case& c : cases) {
        std::vector<uint8_t> line(26, 0);
        line[10] = c.byte;
        data.insert(data.end(), line.begin(), line.end());
    }
    Decoder d(0, 0, 0, data);
    for (size_t i = 0; i < std::size(cases); ++i) {
        d.ctx->pass1Line(static_cast<int>(i));
        EXPECT_EQ(d.ctx->currentCells()[10], cases[i].cell) << std::hex << int(cases[i].byte);
    }
}

TEST(SensorDecode, OuterCellsNeverCarryInkAndAreClearedInTheBuffer)
{
    std::vector<uint8_t> data(16 * 2, 0xFF);
    data[0] = 0xF0; // data line
    Decoder d(1, 0, 0, data);
    const int16_t* cells = d.line(0);
    EXPECT_EQ(cells[0], 0);
    EXPECT_EQ(cells[31], 0);
    EXPECT_EQ(cells[1], 0xFF);
    EXPECT_EQ(cells[30], 0xFF);
    EXPECT_EQ(d.bytes(0)[0], 0xF0);
    EXPECT_EQ(d.bytes(0)[15], 0x0F);
}

TEST(SensorDecode, InvertedPolarityReadsClearBitsAsInk)
{
    std::vector<uint8_t> data(16 * 2, 0x00);
    // 0x04 in algFlags inverts the polarity, so all-clear lines read as ink in every inner cell.
    Decoder d(1 | 0x04, 0, 0, data);
    const int16_t* cells = d.line(0);
    for (int i = 1; i < 31; ++i)
        EXPECT_EQ(cells[i], 0xFF) << i;
}

TEST(SensorDecode, StatusNibbleBlanksTheStartAndMirrorsDataLines)
{
    // Every line carries status 0 and a pattern that shows the mirroring.
    std::vector<uint8_t> data(16 * 60);
    for (int l = 0; l < 60; ++l)
        for (int b = 0; b < 16; ++b)
            data[static_cast<size_t>(l) * 16 + static_cast<size_t>(b)] =
                static_cast<uint8_t>(b == 0 ? 0x10 : b * 16 + 1);
    std::vector<uint8_t> original = data;
    Decoder d(1, 14, 0, data);
    for (int l = 0; l < 60; ++l)
        d.line(l);
    for (int l = 0; l < 50; ++l)
        for (int b = 0; b < 16; ++b)
            ASSERT_EQ(d.bytes(l)[b], 0) << "line " << l;
    // Pixel p of the original is pixel 127 - p after mirroring; the outer
    // nibbles are then cleared.
    for (int l = 50; l < 60; ++l) {
        // Pixels 0..3 and 124..127 fall in the outer nibbles cleared after mirroring, so only
        // 4..123 are compared; pixel p is bit p%8 of byte p/8, so p = 10 maps to q = 117, bit 5 of
        // byte 14.
        for (int p = 4; p < 124; ++p) {
            const uint8_t* o = original.data() + l * 16;
            const bool was = (o[p / 8] >> (p % 8)) & 1;
            const int q = 127 - p;
            const bool now = (d.bytes(l)[q / 8] >> (q % 8)) & 1;
            ASSERT_EQ(now, was) << "line " << l << " pixel " << p;
        }
    }
}

TEST(SensorDecode, MarkerLinesCopyTheLastDataLine)
{
    struct Case {
        const char* name;
        int32_t options;
        uint8_t markerByte0;
    } cases[] = {{"status nibble 5", 0x02, 0x35}, {"0xAA without status", 0x00, 0xAA}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data(16 * 54, 0);
        // Line 51 is data, line 52 a marker with bytes of its own.
        for (int b = 1; b < 16; ++b) {
            data[51 * 16 + static_cast<size_t>(b)] = static_cast<uint8_t>(0x11 * (b % 15));
            data[52 * 16 + static_cast<size_t>(b)] = 0x77;
        }
        data[51 * 16] = 0x20;
        data[52 * 16] = c.markerByte0;
        Decoder d(1, c.options, 0, data);
        // Every line up to the marker is decoded first, in order.
        for (int l = 0; l <= 52; ++l)
            d.line(l);
        EXPECT_EQ(d.bytes(52)[0], c.markerByte0) << "byte 0 stays";
        // Bytes 1..14 must equal the data line's; byte 15 is left out of the comparison.
        for (int b = 1; b < 15; ++b)
            EXPECT_EQ(d.bytes(52)[b], d.bytes(51)[b]) << "byte " << b;
        // The marker line is analysed like the data line it copies.
        const int16_t* marker = d.ctx->currentCells();
        std::vector<int16_t> markerCells(marker + 2, marker + 30);
        d.ctx->pass1Line(51);
        std::vector<int16_t> dataCells(d.ctx->currentCells() + 2, d.ctx->currentCells() + 30);
        EXPECT_EQ(markerCells, dataCells);
    }
}

TEST(SensorDecode, TestPatternReplacesTheSensorData)
{
    // 720 blank lines: with debugFlags 0x20 the cells come from a test pattern, so some cells read
    // as ink though every byte is zero.
    std::vector<uint8_t> data(16 * 720, 0);
    Decoder d(1, 0, 0x20, data);
    struct Case {
        int line;
        int cell;
        int16_t value;
    } cases[] = {{38, 8, 0x00}, {39, 8, 0xFF}, {99, 12, 0xFF}, {98, 12, 0x00},
                 {380, 12, 0xFF}, {379, 12, 0x00}, {99, 5, 0x00}, {680, 12, 0x00}};
    for (const Case& c : cases)
        EXPECT_EQ(d.line(c.line)[c.cell], c.value) << "line " << c.line << " cell " << c.cell;
}

} // namespace
