// Generated bar-code swipes read through the exported functions, as a caller
// that sets barcode mode would: shared by the tests and the benchmark.
#pragma once

#include "OvScanAlg.h"
#include "swipegen/SwipeGen.h"

#include <cstdint>
#include <string>
#include <vector>

namespace scantest {

struct BarcodeRead {
    int32_t event = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> buffer; // the bound buffer after the call sequence

    bool succeeded() const { return event >= 1 && event <= 0xFFFF; }
    const uint8_t* block(swipegen::Symbology s) const
    {
        return buffer.data() + (s == swipegen::Symbology::Code39 ? 1 : 2) * width;
    }
    // The characters the class block of a symbology spells with the
    // generator's tables; empty when that block holds no successful read.
    std::string characters(swipegen::Symbology s) const
    {
        if (width <= 0 || 3 * static_cast<size_t>(width) > buffer.size() || block(s)[0] == 255)
            return {};
        return swipegen::charactersFromClasses(s, block(s), width);
    }
};

// The scan processor's settings plus barcode mode (and, along the bars, the
// full line width): algFlags 7 (+ extraAlgFlags), options 14 or 15.
inline BarcodeRead readBarcodeSwipe(const std::vector<uint8_t>& libraryInput, bool alongBars,
    int32_t extraAlgFlags = 0, int32_t debugFlags = 0, size_t capacity = 3 * 2048)
{
    BarcodeRead r;
    r.buffer.assign(capacity, 0xCD);
    xOVScanInitAlg(7 | extraAlgFlags, alongBars ? 15 : 14, 0, debugFlags, r.buffer.data());
    xSetLOICapacity(static_cast<uint32_t>(capacity));
    xDataScannedEvent(libraryInput.data(), static_cast<int32_t>(libraryInput.size()), 0, 1);
    for (int calls = 0; xAlgDoProc() > 0 && calls < 1000000; ++calls) { }
    r.event = 1;
    xGetOVEvent(&r.event, &r.width, &r.height);
    return r;
}

} // namespace scantest
