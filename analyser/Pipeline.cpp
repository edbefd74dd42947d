#include "Pipeline.h"

#include "AnalyserConfig.h"
#include "Analysers.h"

namespace linesense {

std::vector<uint8_t> Binarise(const BmpImage& image)
{
    const std::size_t n = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    std::vector<uint8_t> out(n, 0);
    if (image.kind == kRgb24 || image.kind == kRgb32) {
        for (std::size_t i = 0; i < n && i * 3 + 2 < image.pixels.size(); ++i) {
            const uint8_t* p = image.pixels.data() + i * 3;
            out[i] = (p[0] >= 50 || p[1] >= 50 || p[2] >= 50) ? 255 : 0;
        }
        return out;
    }
    // The palette itself is not consulted: the raw scan's index 1 is ink.
    const bool oneBit = image.bitCount == 1;
    for (std::size_t i = 0; i < n && i < image.pixels.size(); ++i)
        out[i] = (oneBit ? image.pixels[i] == 1 : image.pixels[i] >= 250) ? 255 : 0;
    return out;
}

std::optional<Verdicts> AnalyseImage(const BmpImage& image)
{
    const int32_t w = image.width;
    const int32_t h = image.height;
    if (w <= 0 || h < kMinAnalysedRows ||
        image.pixels.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
        return std::nullopt;

    const std::vector<uint8_t> twoLevel = Binarise(image);
    ColourImage work(w, h);

    RunCharBand(Plane{twoLevel.data(), w, h}, LoadCharBandConfig(), work);
    const std::vector<uint8_t> band = work.channel(0);
    work.clear();

    Verdicts v;
    v.slowBad = RunSlow(Plane{band.data(), w, h}, LoadSlowConfig(), work).bad;
    work.clear();

    // The jerky and text-out analysers read the pixels as the reader gave
    // them (for the raw scan, 1 = set); of a 24- or 32-bit picture they see
    // the first w x h bytes.
    const Plane pixels{image.pixels.data(), w, h};
    v.jerkyBad = RunJerky(pixels, LoadJerkyConfig()).bad;
    v.textOutBad = RunTextOut(pixels, LoadTextOutConfig()).bad;
    return v;
}

std::optional<Verdicts> AnalyseFile(const char* path)
{
    BmpImage image;
    if (!LoadBmp(path, image))
        return std::nullopt;
    return AnalyseImage(image);
}

std::string ResultText(const Verdicts& v)
{
    std::string text;
    text += v.slowBad ? "SLOW_IS_BAD" : "SLOW_IS_GOOD";
    text += ' ';
    text += v.jerkyBad ? "JERKY_IS_BAD" : "JERKY_IS_GOOD";
    text += ' ';
    text += v.textOutBad ? "TEXTOUT_IS_BAD" : "TEXTOUT_IS_GOOD";
    return text;
}

} // namespace linesense
