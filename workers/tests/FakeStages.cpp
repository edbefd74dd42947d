#include "FakeStages.h"

#include "PLGraphics.h"
#include "PLSettings.h"
#include "PLUtilFunctions.h"
#include "TextManagerPictures.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

namespace plfake {

std::string Fingerprint(std::span<const std::uint8_t> raw)
{
    // Folds in each byte by xor then multiply, so the fingerprint depends on every byte and on
    // their order.
    std::uint64_t hash = 14695981039346656037ull;
    for (auto b : raw) {
        hash ^= b;
        hash *= 1099511628211ull;
    }
    char text[32];
    // "swipe ", 16 hex digits and the terminator take 23 of the 32 chars.
    std::snprintf(text, sizeof text, "swipe %016llx", static_cast<unsigned long long>(hash));
    return text;
}

pl::Bytes TextImage(const std::string& text)
{
    pl::TBitmap image(static_cast<std::int32_t>(text.size()), 1, pl::TPixelFormat::pf8bit,
                      pl::CreateGrayPalette());
    std::copy(text.begin(), text.end(), image.ScanLine(0));
    return image.SaveToBytes();
}

void ScanProcessor::ProcessScan(std::span<const std::uint8_t> data, bool)
{
    std::this_thread::sleep_for(delay_);
    // Cleared before anything can throw, so a failed scan reports a width of 0.
    lineWidth_ = 0;
    // std::all_of is true on an empty span, so an empty swipe throws too.
    if (std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b == 0xFF; }))
        throw pl::EPLError("Image is empty - check that scan contained information");
    const pl::Bytes image = TextImage(Fingerprint(data));
    std::ofstream out(pl::WorkFiles().LoiToOCR, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!out.flush())
        throw pl::EPLError("cannot write the line image");
    // Set only after the image is written, at 16 bytes per column: 1700 bytes give 106.
    lineWidth_ = static_cast<std::int32_t>(data.size() / 16);
}

pl::TRecognition LineRecognizer::RecognizeLine(const std::string& file, std::int32_t, std::int32_t,
                                               std::int32_t, std::int32_t)
{
    std::this_thread::sleep_for(delay_);
    std::ifstream in(file, std::ios::binary);
    const pl::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Kept when the file cannot be decoded or is not a one-row 8-bit image.
    std::string text = "Initial scan";
    try {
        const auto image = pl::TBitmap::FromBytes(bytes);
        if (image.Height() == 1 && image.PixelFormat() == pl::TPixelFormat::pf8bit)
            text.assign(image.ScanLine(0), image.ScanLine(0) + image.Width());
    } catch (const pl::EPLError&) {
    }
    // The second field is true only when the text is empty.
    return { pl::Utf8ToUtf16(text), text.empty() };
}

} // namespace plfake
