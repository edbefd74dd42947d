// Character band: the two-level image copied into the drawing only inside
// the band of rows that carries the text.
#include "Analysers.h"
#include "TestImages.h"

#include <gtest/gtest.h>

using namespace linesense;

namespace {

TEST(CharBand, CopiesTheTextBandOnly)
{
    // Bars over rows 50..79 every 20 columns from column 0, and stray ink in
    // rows 115..124 that lies outside every band.
    lstest::Grid g(1600, 128);
    for (int c = 0; c < 1500; c += 20)
        g.fill(50, 80, c, c + 3, 255);
    for (int c = 500; c < 700; c += 20)
        g.fill(115, 125, c, c + 3, 255);
    ColourImage drawing(g.width, g.height);
    EXPECT_GT(RunCharBand(g.plane(), CharBandConfig{}, drawing), 10);
    const std::vector<uint8_t> band = drawing.channel(0);
    int copied = 0;
    for (int r = 0; r < g.height; ++r) {
        for (int c = 0; c < g.width; ++c) {
            const uint8_t v = band[static_cast<std::size_t>(r * g.width + c)];
            EXPECT_TRUE(v == 0 || g.at(r, c) == 255) << r << "," << c;
            if (r >= 115) {
                EXPECT_EQ(v, 0) << r << "," << c;
            }
            copied += v == 255;
        }
    }
    // The first band reaches back to column 0, before the columns examined.
    EXPECT_EQ(band[static_cast<std::size_t>(60 * g.width + 0)], 255);
    EXPECT_EQ(band[static_cast<std::size_t>(60 * g.width + 20)], 255);
    // Nearly all of the text is in the band.
    EXPECT_GT(copied, 30 * 3 * 70);
}

TEST(CharBand, AnySizeAndWindowStaysInside)
{
    for (auto [w, h] : {std::pair{1, 1}, {61, 3}, {300, 20}, {300, 128}, {400, 300}}) {
        lstest::Grid g(w, h);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                g.at(r, c) = ((c / 2 + r / 5) % 3) == 0 ? 255 : 0;
        for (int half : {0, 2, 1000}) {
            ColourImage drawing(w, h);
            CharBandConfig config;
            config.halfWindow = half;
            (void)RunCharBand(g.plane(), config, drawing);
        }
    }
}

} // namespace
