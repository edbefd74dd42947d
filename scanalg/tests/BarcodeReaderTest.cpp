// The across-the-bars rules of the barcode reader on bar runs and stroke
// records built by hand.
#include "ScanContext.h"

#include <gtest/gtest.h>

#include <vector>

namespace ovscan {

class BarcodeProbe {
public:
    // 16-byte lines in barcode mode; options 1 swipes along the bars.
    explicit BarcodeProbe(ScanContext& ctx, int32_t options = 0)
        : c_(ctx)
    {
        c_.initAlg(0x03, options, 0, 0, nullptr);
        c_.beginPass1();
        c_.beginBarcode();
    }
    // A run of central row `row` from line `start` to `end` (exclusive), as
    // the row-run step records it.
    void run(int row, int start, int end)
    {
        const int h = row + c_.cells_ - 8;
        c_.lastLen_[h] = static_cast<int16_t>(end - start);
        c_.barRun(h, end);
    }
    void stroke(int start, int end, int row)
    {
        c_.strokes_[c_.strokeCount_++]
            = StrokeRecord { static_cast<int16_t>(end), static_cast<int16_t>(start), 0, 24, 39,
                  static_cast<int16_t>(row + c_.cells_ - 8), -1, 0 };
    }
    bool follow(int s, int* width, int* runLength, int* rowOf)
    {
        return c_.followBar(s, width, runLength, rowOf);
    }
    bool elements() { return c_.elementsFromStrokes(); }
    std::vector<int> widths() const
    {
        return std::vector<int>(c_.barcode_.elements, c_.barcode_.elements + c_.barcode_.count);
    }
    int runCount(int row) const { return c_.barcode_.runCount[row]; }

    // Along the bars: one line whose ink rows are given, as decoded cells.
    void alongLine(const std::vector<bool>& ink)
    {
        for (int i = 0; i < 32; ++i) {
            const bool a = ink[static_cast<size_t>(2 * i)];
            const bool b = ink[static_cast<size_t>(2 * i + 1)];
            c_.cur_[i] = static_cast<int16_t>((a ? 0x0F : 0) | (b ? 0xF0 : 0));
        }
        c_.barcodeLine();
    }
    bool done() const { return c_.barcode_.done; }
    int count() const { return c_.barcode_.count; }

private:
    ScanContext& c_;
};

namespace {

TEST(BarcodeReader, RunListsKeepBarsAndGapsToTheirCapacity)
{
    auto ctx = std::make_unique<ScanContext>();
    BarcodeProbe p(*ctx);
    for (int k = 0; k < 400; ++k)
        p.run(3, 10 * k + 1, 10 * k + 5);
    // 249 bars and the 248 gaps between them; a bar never comes without
    // the gap before it.
    EXPECT_EQ(p.runCount(3), 497);
    EXPECT_EQ(p.runCount(4), 0);
}

TEST(BarcodeReader, RunLengthsThatDriftOutOfTheHistogramSkipTheirRows)
{
    auto ctx = std::make_unique<ScanContext>();
    BarcodeProbe p(*ctx);
    // The stroke's row 4 has a run of 10 lines; below it each row's run is
    // one line longer than the row before (similar enough to follow), so
    // from row 12 on the lengths fall outside the 16 bins; above it, one
    // line shorter each.
    for (int row = 0; row < 16; ++row) {
        const int len = 10 + (row - 4);
        p.run(row, 100, 100 + len);
    }
    p.stroke(100, 110, 4);
    int width = 0;
    int w = 0;
    int rowOf[kBarRows];
    ASSERT_TRUE(p.follow(0, &width, &w, rowOf));
    EXPECT_EQ(w, 10);
    for (int row = 0; row < 16; ++row)
        EXPECT_EQ(rowOf[row], row < 12 ? 0 : -1) << row;
    // Twelve rows in bins 4..15, one each: the first pair with the largest
    // count is (4, 5).
    EXPECT_EQ(width, 2 * 10 - 16 + 2 * 5 - 1);
}

// Nine bars of 6 lines, `pitch` lines apart, in all 16 central rows; in the
// first `noisyRows` rows a speck of ink lies in the gap before bar 3.
void nineBars(BarcodeProbe& p, int pitch = 12, int noisyRows = 0)
{
    for (int k = 0; k < 9; ++k) {
        const int start = 100 + pitch * k;
        for (int row = 0; row < 16; ++row) {
            if (k == 3 && row < noisyRows)
                p.run(row, start - 10, start - 8);
            p.run(row, start, start + 6);
        }
        p.stroke(start, start + 6, 8);
    }
}

TEST(BarcodeReader, ElementsAlternateBarsAndMeasuredGaps)
{
    auto ctx = std::make_unique<ScanContext>();
    BarcodeProbe p(*ctx);
    nineBars(p);
    ASSERT_TRUE(p.elements());
    std::vector<int> expected;
    for (int k = 0; k < 9; ++k) {
        if (k > 0)
            expected.push_back(12);
        expected.push_back(12);
    }
    EXPECT_EQ(p.widths(), expected);
}

TEST(BarcodeReader, TooFewBarsOrAnUnmeasuredGapFail)
{
    {
        auto ctx = std::make_unique<ScanContext>();
        BarcodeProbe p(*ctx);
        for (int k = 0; k < 7; ++k) {
            for (int row = 0; row < 16; ++row)
                p.run(row, 100 + 12 * k, 106 + 12 * k);
            p.stroke(100 + 12 * k, 106 + 12 * k, 8);
        }
        EXPECT_FALSE(p.elements()) << "seven bars";
    }
    {
        auto ctx = std::make_unique<ScanContext>();
        BarcodeProbe p(*ctx);
        // The gap before bar 3 ends at the speck in rows 0..11, far from
        // the distance of the strokes: measured in only 4 rows.
        nineBars(p, 30, 12);
        EXPECT_FALSE(p.elements()) << "unmeasured gap";
    }
}

TEST(BarcodeReader, AQuietZoneEndsTheSymbolAndLaterBarsAreDropped)
{
    auto ctx = std::make_unique<ScanContext>();
    BarcodeProbe p(*ctx);
    nineBars(p);
    // A bar far beyond the quiet zone.
    for (int row = 0; row < 16; ++row)
        p.run(row, 400, 406);
    p.stroke(400, 406, 8);
    ASSERT_TRUE(p.elements());
    EXPECT_EQ(p.widths().size(), 17u);
}

// Bars of 3 rows and spaces of 2 rows whose cross-section moves one row
// towards row 0 every 3 lines, the first bar starting at row 34.
void driftingSymbol(BarcodeProbe& p, int bars, int lines)
{
    for (int line = 0; line < lines; ++line) {
        std::vector<bool> ink(64, false);
        const int first = 34 - line / 3;
        for (int k = 0; k < bars; ++k)
            for (int r = first + 5 * k; r < first + 5 * k + 3; ++r)
                if (r >= 0 && r < 64)
                    ink[static_cast<size_t>(r)] = true;
        p.alongLine(ink);
    }
}

TEST(BarcodeReader, AlongTheBarsEachBarAndSpaceIsMeasuredInQuarterRows)
{
    auto ctx = std::make_unique<ScanContext>();
    BarcodeProbe p(*ctx, 0x01);
    driftingSymbol(p, 9, 200);
    EXPECT_TRUE(p.done());
    std::vector<int> expected;
    for (int k = 0; k < 9; ++k) {
        if (k > 0)
            expected.push_back(8);
        expected.push_back(12);
    }
    EXPECT_EQ(p.widths(), expected);
}

TEST(BarcodeReader, AlongTheBarsAShortSymbolIsAFalseStart)
{
    auto ctx = std::make_unique<ScanContext>();
    BarcodeProbe p(*ctx, 0x01);
    // Five bars and four spaces: the last bar comes without its space
    // before 16 elements were gathered, so everything starts again.
    driftingSymbol(p, 5, 200);
    EXPECT_FALSE(p.done());
    EXPECT_EQ(p.count(), 0);
}

} // namespace
} // namespace ovscan
