#pragma once

// Rendered text lines as 1-bit BMP files (palette: 0 black, 1 white), the
// form of the product's line images, for recognition tests.

#include <filesystem>
#include <string>

namespace ocrtest {

struct LineImage {
    int width = 0;
    int height = 0;
    int inkLeft = 0;  // first and last column of ink
    int inkRight = 0;
};

// Renders `utf8` with a DejaVu or Liberation font, capitals `capHeight`
// pixels tall, with `margin` pixels of paper around the ink.
LineImage WriteLineImage(const std::filesystem::path& file, const std::string& utf8, int capHeight = 36,
                         int margin = 24, const std::string& font = {});

// Writes a 1-bit BMP of rows of 0/1 pixels (1 = paper) from top to bottom.
void WriteMonoBmp(const std::filesystem::path& file, int width, int height, const std::string& pixels);

// Character error rate: edit distance between the two texts (UTF-16 code
// units, blanks compared like any character) over the reference's length.
double CharacterErrorRate(const std::u16string& reference, const std::u16string& recognised);

} // namespace ocrtest
