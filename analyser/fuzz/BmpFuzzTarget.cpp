// Fuzz target: any bytes as a bitmap file, then, when they load as a picture
// the analysers judge, the whole analysis.
#include "BmpReader.h"
#include "Pipeline.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    linesense::BmpImage image;
    if (!linesense::LoadBmpFromMemory(data, size, image))
        return 0;
    // Pictures of up to a raw scan's size are analysed too; larger ones
    // only slow the run down.
    if (static_cast<int64_t>(image.width) * image.height <= (int64_t{1} << 19))
        (void)linesense::AnalyseImage(image);
    return 0;
}
