#pragma once

// One recogniser for one language selection: reads a line-image file and
// returns its characters with their horizontal positions.

#include "LanguageFiles.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace lxengine {

// The recognised line: UTF-16 text ending in one line feed, and for every
// code unit the horizontal centre, in image pixels, of the character it
// belongs to (a blank between words sits in the middle of the gap; the line
// feed at the right end of the last character).
struct RecognizedLine {
    std::u16string Text;
    std::vector<std::int32_t> Positions;
};

class LineRecognizer {
public:
    // Initialises the recogniser (line model only, single-line pages) with
    // data files already checked by CheckDataFile. Throws std::runtime_error
    // when the recogniser refuses them.
    LineRecognizer(const std::string& dataFolder, const LanguageSelection& selection);
    ~LineRecognizer();
    LineRecognizer(const LineRecognizer&) = delete;
    LineRecognizer& operator=(const LineRecognizer&) = delete;

    // Reads the image file (BMP, PNG, TIFF, PNM); false when it cannot be
    // read as an image. An image without text gives an empty line.
    bool Recognize(const std::string& imageFile, RecognizedLine& line);

private:
    std::unique_ptr<tesseract::TessBaseAPI> api_;
};

} // namespace lxengine
