// One analysis of a raw scan image: load, binarise, then the character-band,
// slow, jerky and text-out analysers in this order.
#pragma once

#include "BmpReader.h"

#include <optional>
#include <string>

namespace linesense {

struct Verdicts {
    bool slowBad = false;
    bool jerkyBad = false;
    bool textOutBad = false;
};

// The analysers examine sensor rows up to 126 and assume the 128 rows of a
// raw scan; a shorter picture is not judged.
inline constexpr int32_t kMinAnalysedRows = 128;

// Binarised picture: 255 where a pixel is set, 0 elsewhere.
std::vector<uint8_t> Binarise(const BmpImage& image);

// Runs the four analysers with the configuration files of the current
// directory. No verdicts for a picture of fewer than kMinAnalysedRows rows or
// no columns.
std::optional<Verdicts> AnalyseImage(const BmpImage& image);

// Loads and analyses; no verdicts when the file cannot be loaded.
std::optional<Verdicts> AnalyseFile(const char* path);

// "SLOW_IS_.. JERKY_IS_.. TEXTOUT_IS_..".
std::string ResultText(const Verdicts& verdicts);

} // namespace linesense
