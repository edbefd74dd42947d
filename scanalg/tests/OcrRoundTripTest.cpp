// End to end: generated swipes through the exports, read back by tesseract.
#include "OcrRoundTrip.h"
#include "ScanTestUtil.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Widths of the runs of columns that hold ink (letters and the marks between
// blank columns), left to right, of a line image `width` pixels wide.
std::vector<int> inkRuns(const std::vector<uint8_t>& image, int width)
{
    const int rowBytes = width / 8;
    const int rows = rowBytes > 0 ? static_cast<int>(image.size()) / rowBytes : 0;
    std::vector<int> runs;
    int run = 0;
    for (int x = 0; x < width; ++x) {
        bool ink = false;
        for (int y = 0; y < rows && !ink; ++y)
            ink = (image[static_cast<size_t>(y * rowBytes + x / 8)] >> (7 - x % 8)) & 1;
        if (ink) {
            ++run;
        } else if (run > 0) {
            runs.push_back(run);
            run = 0;
        }
    }
    if (run > 0)
        runs.push_back(run);
    return runs;
}

TEST(OcrRoundTrip, SwipesOfBothFontsAndDirectionsReadBack)
{
    const auto set = scantest::ocrSet();
    // Both fonts, both directions, a stall, a varying speed.
    const size_t picks[] = {0, 3, 5, 6, 9, 10};
    int distance = 0;
    size_t characters = 0;
    for (size_t i : picks) {
        const auto& c = set.at(i);
        SCOPED_TRACE(testing::Message() << "case " << i << ": " << c.text);
        scantest::WorkDir work;
        const auto out = scantest::runOcrCase(c);
        ASSERT_GE(out.event, 1);
        ASSERT_LE(out.event, 0xFFFF) << std::hex << out.event;
        ASSERT_TRUE(out.ran) << "tesseract did not run";
        std::printf("case %zu: \"%s\" (%d edits)\n", i, out.read.c_str(), out.distance);
        distance += out.distance;
        characters += c.text.size();
    }
    EXPECT_LE(distance * 100.0 / static_cast<double>(characters), 3.0);
}

} // namespace

namespace {

TEST(OcrRoundTrip, TurnedSwipesGiveTheSameLineImageAndText)
{
    // The same lines at an even speed, left to right and with the pen turned
    // round: the first and the last mark of the line (a capital letter and
    // the full stop) come out as wide both ways, the line as long up to the
    // speed noise, and the text reads the same. The first thing a swipe
    // sees used to be drawn up to twice as wide: the capital left to right,
    // the full stop (then read as a dash) right to left.
    // Print as large as the sizes set's x-height of 32 pixels starts a
    // turned swipe with the full stop and a round letter before the first
    // upright stroke: they were squeezed to half their width (the full stop
    // then lost).
    const auto set = scantest::ocrSet();
    const auto sizes = scantest::sizeSet();
    const scantest::OcrCase picks[] = {set.at(0), set.at(3), set.at(13), sizes.at(12)};
    for (const scantest::OcrCase& pick : picks) {
        scantest::OcrCase ltr = pick;
        ltr.profile = {4};
        ltr.stalls.clear();
        ltr.rightToLeft = false;
        scantest::OcrCase rtl = ltr;
        rtl.rightToLeft = true;
        SCOPED_TRACE(testing::Message() << ltr.text << " at a capital height of " << ltr.capHeight);
        scantest::WorkDir work;
        std::vector<uint8_t> imageLtr;
        std::vector<uint8_t> imageRtl;
        const auto outLtr = scantest::scanOcrCase(ltr, &imageLtr);
        const auto outRtl = scantest::scanOcrCase(rtl, &imageRtl);
        ASSERT_FALSE(imageLtr.empty());
        ASSERT_FALSE(imageRtl.empty());
        const auto runsLtr = inkRuns(imageLtr, outLtr.width);
        const auto runsRtl = inkRuns(imageRtl, outRtl.width);
        ASSERT_GE(runsLtr.size(), 2u);
        ASSERT_GE(runsRtl.size(), 2u);
        EXPECT_NEAR(runsLtr.front(), runsRtl.front(), 2) << "the first mark";
        EXPECT_NEAR(runsLtr.back(), runsRtl.back(), 2) << "the last mark";
        int inkLtr = 0;
        int inkRtl = 0;
        for (int r : runsLtr)
            inkLtr += r;
        for (int r : runsRtl)
            inkRtl += r;
        EXPECT_NEAR(inkLtr, inkRtl, inkLtr / 25) << "the ink columns of the line";
        const auto readLtr = scantest::runOcrCase(ltr);
        const auto readRtl = scantest::runOcrCase(rtl);
        ASSERT_TRUE(readLtr.ran && readRtl.ran) << "tesseract did not run";
        EXPECT_EQ(readLtr.read, readRtl.read);
        EXPECT_EQ(readRtl.read, ltr.text);
    }
}

} // namespace
