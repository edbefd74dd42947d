// End to end: generated swipes through the exports, read back by tesseract.
#include "OcrRoundTrip.h"
#include "ScanTestUtil.h"

#include <gtest/gtest.h>

namespace {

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
